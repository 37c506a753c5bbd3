#pragma once

#include <json/json.h>

#include <string>

// The JSON value of an answer's body; a null value when the body is not JSON.
Json::Value ParseJsonBody(const std::string& body);
