#include "net/jsonbody.h"

#include <memory>

Json::Value ParseJsonBody(const std::string& body)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
        return Json::Value();
    return root;
}
