#include "platform/windows/winfiles.h"

#include "base/textconv.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <mutex>

namespace platform::win {
namespace {

// The current user's SID as text ("S-1-5-…"); empty when the process token cannot be read.
std::wstring UserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size ? size : 1]);
    std::wstring text;
    LPWSTR sid = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// The owner-only descriptor: protected (nothing inherited), one entry granting the user everything, passed
// on to the files and folders made inside.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor()
{
    static PSECURITY_DESCRIPTOR const descriptor = [] {
        PSECURITY_DESCRIPTOR made = nullptr;
        const std::wstring sid = UserSid();
        const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
        if (sid.empty() ||
            !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, nullptr))
            return PSECURITY_DESCRIPTOR{};
        return made;
    }();
    return descriptor;
}

} // namespace

std::wstring WidePath(const std::string& utf8Path)
{
    std::wstring path = WideFromUtf8(utf8Path);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    const bool drivePath = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (drivePath && path.size() >= MAX_PATH - 12)
        path = L"\\\\?\\" + path;
    return path;
}

std::string Utf8Path(const std::wstring& widePath)
{
    std::wstring path = widePath;
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.erase(0, 4);
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return Utf8FromWide(path);
}

SECURITY_ATTRIBUTES* OwnerOnlyAttributes()
{
    static SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    attributes.lpSecurityDescriptor = OwnerOnlyDescriptor();
    return attributes.lpSecurityDescriptor ? &attributes : nullptr;
}

bool SetOwnerOnly(HANDLE file, bool ownerOnly)
{
    if (!ownerOnly) {
        // An empty list that is not protected: the entries the folder passes on apply again.
        ACL empty;
        if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
            return false;
        return SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, &empty, nullptr) == ERROR_SUCCESS;
    }
    // The whole owner-only descriptor on the handle: wine keeps only this way of setting it (as Unix modes).
    PSECURITY_DESCRIPTOR descriptor = OwnerOnlyDescriptor();
    return descriptor && SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor) != 0;
}

bool IsOwnerOnly(HANDLE file)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    // Allowed to the user and to the system itself only (wine, keeping the list as Unix modes, also names
    // SYSTEM); an entry inherited from the folder for anyone else makes the file readable by others.
    bool ownerOnly = dacl != nullptr;
    const std::wstring user = UserSid();
    for (DWORD i = 0; ownerOnly && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            ownerOnly = false;
            break;
        }
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        LPWSTR sid = nullptr;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sid)) {
            ownerOnly = false;
            break;
        }
        ownerOnly = user == sid || std::wstring(sid) == L"S-1-5-18";
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return ownerOnly;
}

bool IsReparsePoint(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace platform::win
