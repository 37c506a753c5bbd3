#include "base/tararchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr size_t kBlock = 512;

// An octal number in width - 1 digits with leading zeros, then a NUL; digits beyond the field are cut.
void PutOctal(char* field, size_t width, unsigned long long value)
{
    field[width - 1] = '\0';
    for (size_t i = width - 1; i > 0; --i, value >>= 3)
        field[i - 1] = static_cast<char>('0' + (value & 7));
}

bool AppendMember(const STarMember& member, std::string& tar)
{
    if (member.name.empty() || member.name.size() > 100)
        return false;
    char header[kBlock] = {};
    std::copy(member.name.begin(), member.name.end(), header);
    PutOctal(header + 100, 8, 0600);
    PutOctal(header + 108, 8, 0);
    PutOctal(header + 116, 8, 0);
    PutOctal(header + 124, 12, member.content.size());
    PutOctal(header + 136, 12, static_cast<unsigned long long>(member.modified < 0 ? 0 : member.modified));
    header[156] = '0';
    // "ustar", its NUL, then the version "00".
    const char magic[] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
    std::copy(std::begin(magic), std::end(magic), header + 257);
    // The checksum is taken with its own field as blanks.
    std::memset(header + 148, ' ', 8);
    unsigned long sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    PutOctal(header + 148, 7, sum);
    tar.append(header, kBlock);
    tar += member.content;
    tar.append((kBlock - member.content.size() % kBlock) % kBlock, '\0');
    return true;
}

bool Gzip(const std::string& in, std::string& out)
{
    z_stream stream{};
    // 15 + 16: the deflate window with a gzip header and trailer around it.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

bool BuildTarGz(const std::vector<STarMember>& members, std::string& archive)
{
    archive.clear();
    std::string tar;
    for (const STarMember& member : members)
        if (!AppendMember(member, tar))
            return false;
    // Two zero blocks end the archive.
    tar.append(2 * kBlock, '\0');
    if (!Gzip(tar, archive)) {
        archive.clear();
        return false;
    }
    return true;
}
