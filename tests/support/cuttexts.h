#pragma once

#include <string>
#include <vector>

class QWidget;

namespace testing_support {

// The texts that the shown widgets of `window` cut at their font, each as
// "objectName: text": a label whose text is wider than the label (taller, for
// a word-wrapped one), a button or a group box narrower than its text needs, a
// combo box whose field is narrower than one of its items, a tab bar narrower
// than its tabs. Empty when every text shows in full.
std::vector<std::string> cutTexts(const QWidget &window);

} // namespace testing_support
