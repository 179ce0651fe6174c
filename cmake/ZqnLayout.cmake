# zqn_export_headers(target prefix folder)
# The layers are told apart by what a target may include: a library's users see
# exactly the folders it owns, each as "<prefix>/<header>", and nothing else of
# the source tree. Each library gets an include root of its own in the build
# tree, holding one link per folder it owns; linking a library is then the only
# way to see its headers, and CMake's link graph is the layering.
function(zqn_export_headers target prefix folder)
    set(root ${CMAKE_BINARY_DIR}/exported/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${prefix} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

# zqn_executables(result folder)
# Every executable defined in `folder` and the folders below it.
function(zqn_executables result folder)
    set(found)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(below IN LISTS folders)
        zqn_executables(inner ${below})
        list(APPEND found ${inner})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()
