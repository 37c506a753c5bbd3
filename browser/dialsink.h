#pragma once

#include <functional>
#include <string>

// Receives the whole URL of every "qlt:" request, in request order, on the GUI thread.
using DialSink = std::function<void(const std::string& url)>;
