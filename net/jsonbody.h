#pragma once

#include <json/json.h>

#include <string>

// How deep arrays and objects may nest in an answer. The services' answers are two levels deep; the bound
// keeps the reader's recursion far from the thread's stack whatever a server sends.
constexpr int kMaxJsonDepth = 64;

// The JSON value of an answer's body; a null value when the body is not JSON, nests deeper than
// kMaxJsonDepth, or cannot be read for any other reason. Never throws.
Json::Value ParseJsonBody(const std::string& body);
