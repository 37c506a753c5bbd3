#include "net/jsonbody.h"

#include <memory>

Json::Value ParseJsonBody(const std::string& body)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = kMaxJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // jsoncpp reports nesting past the stack limit by an exception, not by its result.
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
            return Json::Value();
    } catch (const std::exception&) {
        return Json::Value();
    }
    return root;
}
