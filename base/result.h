#pragma once

#include <string>
#include <utility>

// The outcome of an operation whose failure has a reason worth keeping: success, or the text that says
// what failed (the program's own words, shown to the agent by the layer that shows things; may be empty
// when nothing is to be shown) with its cause (what the system or the library reported, for the
// operations log).
class CResult
{
public:
    static CResult Success() { return CResult(); }
    static CResult Failure(std::wstring text, std::string cause)
    {
        CResult result;
        result.m_bFailed = true;
        result.m_strText = std::move(text);
        result.m_strCause = std::move(cause);
        return result;
    }

    bool Succeeded() const { return !m_bFailed; }
    explicit operator bool() const { return !m_bFailed; }
    const std::wstring& Text() const { return m_strText; }
    const std::string& Cause() const { return m_strCause; }

private:
    CResult() = default;

    bool m_bFailed = false;
    std::wstring m_strText;
    std::string m_strCause;
};
