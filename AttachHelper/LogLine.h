// A composed log line: 8-bit ASCII pieces widened character by character and
// numbers as unsigned 32-bit decimals (no sign, grouping or padding).
#pragma once

#include <string>

class LogLine {
public:
    LogLine& operator<<(const char* ascii)
    {
        for (; *ascii; ++ascii)
            m_text += wchar_t(static_cast<unsigned char>(*ascii));
        return *this;
    }

    LogLine& operator<<(unsigned long value)
    {
        wchar_t digits[10];
        int count = 0;
        do {
            digits[count++] = wchar_t(L'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            m_text += digits[--count];
        return *this;
    }

    const wchar_t* text() const { return m_text.c_str(); }

private:
    std::wstring m_text;
};
