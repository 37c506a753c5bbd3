#pragma once

// Errors in storage/: SQL failures travel as database_error inside the layer (the statement wrapper throws
// them); the layer's surface catches them and returns its result: false, or the text the agent is shown (empty
// for success). An app.ini key outside the settings table is a programming error and aborts.

#include "base/synccontainers.h"

#include <cstdint>
#include <string>
#include <vector>

// One remembered account; the password is in plain form (unprotected when loaded).
struct S_APP_ACCOUNT
{
    std::string schoolid;
    std::string uname;
    std::string password;
    int32_t autologin = 0;
    int32_t savepwd = 0;
};

// The creation script of the accounts table and its index, handed to ApplySchema at every start.
// Its spacing is part of it: the schema manager recognises statements by their exact spelling.
extern const std::string g_strAccountsScript;

// Every stored account by user name (UTF-8); rebuilt by each LoadAccounts, never written back.
extern CSyncMap<std::string, S_APP_ACCOUNT> g_accounts;

// Fills g_accounts with every stored account and returns, newest first, the user names of the company of
// the most recently used account. A database that cannot be opened gives an empty list and cache; one that
// fails while its rows are read gives the list and cache as far as they got. Opens and closes its own
// connection on the calling thread.
std::vector<std::string> LoadAccounts();

// The user name of the most recently used account; empty when there is none or no database file (none
// is created).
std::string LastUsedAccountName();

// Inserts or updates the row of uname with the current time; the password is always stored protected,
// whatever savepwd says. Returns the empty text on success, else the reason to show the agent.
// Opens and closes its own connection on the calling thread.
std::wstring SaveAccount(const std::string& schoolid, const std::string& uname, const std::string& password,
                         int savepwd, int autologin);
