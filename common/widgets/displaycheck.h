#pragma once

namespace quillmere::widgets {

// How a program with windows ends when there is no display to show them on.
constexpr int EXIT_NO_DISPLAY = 3;

// Whether the display that Qt will show this command line's windows on is
// named. X and Wayland, one of which Qt takes unless told otherwise, need one
// named by DISPLAY or WAYLAND_DISPLAY (or "-display"); a platform without a
// display ("offscreen", "vnc", ...) never lacks one. Only the name is looked
// at: a display that is named but cannot be reached is left to Qt.
bool isDisplayNamed(int argc, char **argv);

// isDisplayNamed, saying so in one line on standard error when it is not:
// the program then ends with EXIT_NO_DISPLAY, where Qt would abort with a
// page of advice on reinstalling.
bool checkDisplay(int argc, char **argv);

} // namespace quillmere::widgets
