// The login window and the message box as a screen reader meets them: the whole program under Xvfb in a
// D-Bus session of its own, read over AT-SPI by tests/peers/atspi_probe.py (pyatspi), keys from xdotool.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct SNode
{
    std::string event;
    std::string window;
    std::string role;
    std::string name;
    std::string states;
    std::string line;
};

// The value of a string member of one of the probe's JSON lines (its texts hold no escaped quotes).
std::string Member(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\": ";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    if (line[start] == '[')
        return line.substr(start, line.find(']', start) - start + 1);
    if (line[start] != '"')
        return line.substr(start, line.find_first_of(",}", start) - start);
    return line.substr(start + 1, line.find('"', start + 1) - start - 1);
}

std::vector<SNode> Parse(const std::string& output)
{
    std::vector<SNode> nodes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{')
            nodes.push_back({Member(line, "event"), Member(line, "window"), Member(line, "role"), Member(line, "name"),
                             Member(line, "states"), line});
    return nodes;
}

bool Has(const std::vector<SNode>& nodes, const std::string& window, const std::string& role, const std::string& name,
         const std::string& state = std::string())
{
    for (const SNode& node : nodes)
        if (node.event == "node" && node.window == window && node.role == role && node.name == name &&
            (state.empty() || node.states.find("\"" + state + "\"") != std::string::npos))
            return true;
    return false;
}

TEST(Accessibility, TheLoginWindowAndTheMessageBoxNameEveryControlAndTabWalksThemInOrder)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    TempDir home;
    CallCentreOptions options;
    options.cloud = CloudMode::Unreachable; // the login window comes up after the version gate
    LocalCallCentre centre(home.Path(), options);
    ASSERT_TRUE(centre.Ready());
    ASSERT_TRUE(centre.RememberAccount(false));

    const std::string login = "登录Quillet浏览器";
    std::vector<std::string> command = {"dbus-run-session", "--", "/usr/bin/python3", PeerScript("atspi_probe.py")};
    command.insert(command.end(), {"--display", display.Name(), "--program", std::string(VL_BIN_DIR) + "/vlBrowser"});
    command.insert(command.end(),
                   {"--login-title", login, "--box-title", "提示", "--first", "企业编号", "--list", "用户名称"});
    command.insert(command.end(), {"--log", home.File("program.log"), "--log-dir", centre.LogDir()});
    for (const auto& [name, value] : centre.Environment(display.Name()))
        command.insert(command.end(), {"--env", name + "=" + value});
    const std::string output = RunOnDisplay(display.Name(), command);
    const std::vector<SNode> nodes = Parse(output);
    for (const SNode& node : nodes)
        EXPECT_NE(node.event, "error") << node.line << "\nThe program said:\n"
                                       << FileText(home.File("program.log")) << display.Report();
    ASSERT_FALSE(nodes.empty() || nodes.back().event != "exit") << output;
    // Ended by SIGTERM while assistive technology listens: a clean end, not a crash on the way.
    EXPECT_EQ(Member(nodes.back().line, "status"), "0") << output;
    ASSERT_TRUE(nodes.size() >= 2 && nodes[nodes.size() - 2].event == "done") << output;

    // Every control, named from its layout text or label, in the role a screen reader announces.
    const struct
    {
        const char* role;
        const char* name;
    } controls[] = {
        {"dialog", "登录Quillet浏览器"},
        {"label", "VelorQuillet协同办公系统登录"},
        {"text", "企业编号"},
        {"combo box", "用户名称"},
        {"list item", "agent01"},
        {"text", "用户名称"},
        {"password text", "用户密码"},
        {"check box", "记住密码"},
        {"push button", "开 始 登 录"},
        {"push button", "关闭"},
    };
    for (const auto& control : controls)
        EXPECT_TRUE(Has(nodes, login, control.role, control.name)) << control.role << " " << control.name << "\n"
                                                                   << output;
    for (const SNode& node : nodes) {
        if (node.event != "node")
            continue;
        if (node.states.find("\"focusable\"") != std::string::npos) {
            EXPECT_FALSE(node.name.empty()) << "a control without a name: " << node.line;
        }
        // The remembered password is in its field, but never in what assistive technology reads.
        EXPECT_EQ(node.line.find(kPassword), std::string::npos) << node.line;
    }

    // Tab walks the controls in their visual order and comes round again; Space toggles the option. The
    // list is passed over: the user-name field over it types for it.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"text", "企业编号"},      {"text", "用户名称"},           {"password text", "用户密码"},
        {"check box", "记住密码"}, {"push button", "开 始 登 录"}, {"push button", "关闭"},
        {"text", "企业编号"},      {"text", "用户名称"},           {"password text", "用户密码"},
    };
    std::vector<std::pair<std::string, std::string>> focus;
    for (const SNode& node : nodes)
        if (node.event == "focus")
            focus.emplace_back(node.role, node.name);
    EXPECT_EQ(focus, order) << output;
    bool toggled = false;
    for (const SNode& node : nodes)
        if (node.event == "toggle") {
            toggled = true;
            EXPECT_EQ(node.name, "记住密码");
            EXPECT_EQ(Member(node.line, "before"), "true") << node.line;
            EXPECT_EQ(Member(node.line, "after"), "false") << node.line;
        }
    EXPECT_TRUE(toggled) << output;

    // Choosing a remembered name from the keyboard is announced for the list.
    bool announced = false;
    for (const SNode& node : nodes)
        announced = announced || (node.event == "announced" && node.name == "用户名称");
    EXPECT_TRUE(announced) << output;

    // The message box reads its title, its text and its buttons; OK has the focus, Cancel is hidden.
    EXPECT_TRUE(Has(nodes, "提示", "dialog", "提示"));
    EXPECT_TRUE(Has(nodes, "提示", "label", "请输入企业编号！", "showing")) << output;
    EXPECT_TRUE(Has(nodes, "提示", "push button", "确定", "focused")) << output;
    EXPECT_TRUE(Has(nodes, "提示", "push button", "关闭", "showing")) << output;
    EXPECT_FALSE(Has(nodes, "提示", "push button", "取消", "showing")) << output;
}

} // namespace
