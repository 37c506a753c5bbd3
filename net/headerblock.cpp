/*
 * Walks the text line by line, gathering a block until a blank line closes it and keeping the
 * latest non-empty one.
 */
#include "net/headerblock.h"

namespace {

std::string WithoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::string FinalHeaderBlock(const std::string& headerText)
{
    std::string block;
    std::string last;
    size_t start = 0;
    while (start < headerText.size()) {
        size_t end = headerText.find('\n', start);
        end = end == std::string::npos ? headerText.size() : end + 1;
        const std::string line = headerText.substr(start, end - start);
        start = end;
        if (WithoutLineEnd(line).empty()) {
            // A second blank line in a row must not replace the kept block with an empty one.
            if (!block.empty())
                last = block;
            block.clear();
        } else {
            block += line;
        }
    }
    // Text still in block was cut before its blank line and is newer than last.
    return WithoutLineEnd(block.empty() ? last : block);
}
