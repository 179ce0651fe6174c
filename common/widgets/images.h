#pragma once

namespace quillmere::widgets {

// Makes the programs' shared pictures, ":/images/zqnscan.svg" and
// ":/images/zqnscan_32_32_32.ico", available; a static library's resources
// are registered by hand, as the linker drops initialisers that nothing calls.
void registerImages();

} // namespace quillmere::widgets
