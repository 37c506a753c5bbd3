#pragma once

#include "platform/windowmessages.h"

#include <cstdint>
#include <string>

// Results of the version check: WM_CHECK_VERSION_DONE's wParam and the check window's modal result.
constexpr int VERSION_CHECK_FAILED = 1;
constexpr int VERSION_TOO_LOW = 2;
constexpr int VERSION_UPGRADE = 3; // the package URL is in g_strUpdateUrl
constexpr int VERSION_OK = 4;      // also when the update service cannot be reached (g_bOnline cleared)

// "https://<cloud host>/mupdate/update/update"; the test host when g_bDebug is set.
std::string VersionCheckUrl();
// "version_code=...&device_type=8&is_test=..."; is_test is 1 when the test_marker file opens for reading.
std::string VersionCheckBody();

// The decision on one answer of the update service. Clears g_bOnline when the service could not be
// reached, and stores the package URL in g_strUpdateUrl for VERSION_UPGRADE. Members that are not JSON
// strings, a content that is not an object, or a package URL that is not https (unless the setting
// update_allow_http is "1") give VERSION_CHECK_FAILED.
int DecideVersionCheck(std::int32_t performResult, const std::string& header, const std::string& body);

// Worker thread procedure of the check window: waits 500 ms, asks the update service once and posts
// WM_CHECK_VERSION_DONE (result, 0) to window. Returns 0.
unsigned CheckVersionThread(platform::WindowHandle window);
