#pragma once

namespace testing_support {

// While it lives, no file of this process grows beyond `bytes`: a write past
// the limit fails (EFBIG) instead of ending the process. Not even root writes
// past it, unlike a folder without write permission.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long m_savedLimit = 0;
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace testing_support
