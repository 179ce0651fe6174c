#pragma once

#include <vector>

namespace testing_support {

// While it lives, the process can open no further descriptor: the limit is
// lowered and what remains below it is taken. Other threads run out too.
class DescriptorShortage
{
public:
    DescriptorShortage();
    ~DescriptorShortage();
    DescriptorShortage(const DescriptorShortage &) = delete;
    DescriptorShortage &operator=(const DescriptorShortage &) = delete;

private:
    unsigned long m_savedLimit = 0;
    std::vector<int> m_taken;
};

} // namespace testing_support
