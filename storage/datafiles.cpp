/*
 * Decides by name which files of the data directory belong to the program, and at start narrows
 * the access rights of the directory and of those files. The name test also serves UserFilePath,
 * which keeps login names off the fixed files.
 */
#include "storage/datafiles.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/filemodes.h"
#include "platform/filesystem.h"

const wchar_t* const kAppIniName = L"app.ini";
const wchar_t* const kDatabaseName = L"main.db";
const wchar_t* const kWorkingCookieName = L"temp_cookie_ff.cookie";

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& suffix)
{
    // The size test has to come first: for a text shorter than the suffix the unsigned subtraction
    // would wrap.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsPerUserFileName(const std::wstring& name)
{
    return EndsWith(name, L".ini") || EndsWith(name, L".cookie");
}

} // namespace

bool IsProgramFileName(const std::wstring& name)
{
    const std::wstring database = kDatabaseName;
    for (const std::wstring& own : {std::wstring(kAppIniName), std::wstring(kWorkingCookieName), database,
                                    database + L"-journal", database + L"-wal", database + L"-shm"}) {
        if (name == own)
            return true;
    }
    return false;
}

void SecureDataDirectory()
{
    if (g_strDataDir.empty())
        return;
    const std::string folder = Utf8FromWide(g_strDataDir);
    platform::SetFolderMode(folder, 0700);
    for (const platform::SFolderEntry& entry : platform::FolderEntries(folder)) {
        const std::wstring name = WideFromUtf8(entry.name);
        // The wide name only serves the tests; the path is built from the entry's own UTF-8 name
        // and needs the trailing "/" of g_strDataDir.
        if (!entry.isFolder && (IsProgramFileName(name) || IsPerUserFileName(name)))
            platform::SetRegularFileMode(folder + entry.name, 0600);
    }
}
