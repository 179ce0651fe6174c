// The fixed file-information record that ExecutableInfo finds in a file: every
// program and library that links the shared runtime carries one.
#include "platform/fileversion.h"
#include "utilities/zqnversion.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::uint32_t VERSION_MS = (ZQN_VERSION_MAJOR << 16) | ZQN_VERSION_MINOR;
constexpr std::uint32_t VERSION_LS = (ZQN_VERSION_BUILD << 16) | ZQN_VERSION_REVISION;
constexpr std::uint32_t VOS_NT_WINDOWS32 = 0x00040004;
constexpr std::uint32_t VFT_APP = 1;

constexpr std::array<std::uint32_t, 13> RECORD_WORDS = {platform::FIXED_FILE_INFO_SIGNATURE,
                                                        platform::FIXED_FILE_INFO_STRUCTURE_VERSION,
                                                        VERSION_MS,
                                                        VERSION_LS, // file version
                                                        VERSION_MS,
                                                        VERSION_LS, // product version
                                                        0x3F,
                                                        0,
                                                        VOS_NT_WINDOWS32,
                                                        VFT_APP,
                                                        0,
                                                        0,
                                                        0};

// Little-endian whatever the host, as the record is defined.
constexpr std::array<std::uint8_t, platform::FIXED_FILE_INFO_SIZE> littleEndianBytes()
{
    std::array<std::uint8_t, platform::FIXED_FILE_INFO_SIZE> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(RECORD_WORDS[i / 4] >> (8 * (i % 4)));
    return bytes;
}

// Referenced by nothing: `used` keeps it in the file, in the section where the
// reader looks for it and nothing else lies.
__attribute__((used,
               section(FIXED_FILE_INFO_SECTION))) constexpr std::array<std::uint8_t, platform::FIXED_FILE_INFO_SIZE>
    VERSION_RECORD = littleEndianBytes();

} // namespace
