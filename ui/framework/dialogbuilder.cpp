/*
 * Turns a layout file into a tree of controls in two stages: the XML is read completely into
 * XmlNode objects, then Builder walks these and creates the widgets. A Window root first fills the
 * manager's window information, and its children are taken in document order as fonts, includes or
 * the root control; any other root element is built as a control directly. BuildControl recurses,
 * giving a control its attributes, then its parent, then its children. Because parsing comes
 * first, a malformed layout file creates no controls.
 */
#include "ui/framework/dialogbuilder.h"

#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/paintmanager.h"
#include "ui/framework/progress.h"
#include "ui/framework/skinarchive.h"
#include "ui/framework/uiparse.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// One element of the parsed file; text between elements is not kept. Each node owns its children,
// so dropping the root frees the whole tree.
struct XmlNode
{
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<std::unique_ptr<XmlNode>> children;
};

// Includes may not nest deeper than this (a file including itself must not recurse for ever).
constexpr int kMaxIncludeDepth = 4;

// Works with a stack of open elements: a start tag hangs a new node below the top of the stack and
// becomes the new top, an end tag takes it off. For a Window holding one Label the stack grows to
// Window, Label and then empties again.
std::unique_ptr<XmlNode> ParseXml(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode*> open;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            auto node = std::make_unique<XmlNode>();
            node->name = reader.name().toString();
            for (const auto& attribute : reader.attributes())
                node->attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
            // The stack keeps plain pointers because ownership moves into the tree. They stay
            // valid when a children vector grows, since that moves the unique_ptr and not the
            // node.
            XmlNode* raw = node.get();
            if (open.empty())
                root = std::move(node);
            else
                open.back()->children.push_back(std::move(node));
            open.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
        }
    }
    // atEnd() is also true after an error, so without this test a malformed file would yield the
    // part read so far.
    if (reader.hasError())
        return nullptr;
    return root;
}

QString Attribute(const XmlNode& node, const char* name)
{
    for (const auto& [key, value] : node.attributes) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

// Element names are case-sensitive, unlike attribute names. The new control has no parent yet, so
// the caller must attach it.
CControlUI* CreateBuiltIn(const QString& name)
{
    if (name == QLatin1String("Control"))
        return new CControlUI;
    if (name == QLatin1String("VerticalLayout"))
        return new CVerticalLayoutUI;
    if (name == QLatin1String("HorizontalLayout"))
        return new CHorizontalLayoutUI;
    if (name == QLatin1String("Label"))
        return new CLabelUI;
    if (name == QLatin1String("Button"))
        return new CButtonUI;
    if (name == QLatin1String("Edit"))
        return new CEditUI;
    if (name == QLatin1String("Combo"))
        return new CComboUI;
    if (name == QLatin1String("Option"))
        return new COptionUI;
    if (name == QLatin1String("Progress"))
        return new CProgressUI;
    return nullptr;
}

// Serves one BuildLayout call. The manager and the callback are borrowed; a null callback means
// that unknown elements are left out.
class Builder
{
public:
    Builder(CPaintManagerUI& manager, IDialogBuilderCallback* callback) : m_manager(manager), m_callback(callback) {}

    CControlUI* BuildFile(const QString& file, QWidget* parent)
    {
        const auto bytes = ReadSkinFile(file);
        if (!bytes)
            return nullptr;
        const auto root = ParseXml(*bytes);
        if (!root)
            return nullptr;
        if (root->name == QLatin1String("Window")) {
            ReadWindow(*root);
            for (const auto& child : root->children) {
                // Null from a font, or from an include without a control, lets the loop go on. The
                // first control ends it, so fonts must stand before the root control to be
                // registered.
                if (CControlUI* control = BuildWindowChild(*child, parent, 0))
                    return control;
            }
            return nullptr;
        }
        return BuildControl(*root, parent);
    }

private:
    void ReadWindow(const XmlNode& window)
    {
        // Only the attributes present are written, so the others keep what the manager already
        // held. The caption numbers are kept as edges: "0,0,0,30" gives a rectangle whose right()
        // is 0 and bottom() is 30. A shadow darkness of 300 is stored as 255.
        SkinWindowInfo& info = m_manager.WindowInfo();
        for (const auto& [rawKey, value] : window.attributes) {
            const QString key = rawKey.toLower();
            if (key == QLatin1String("size"))
                info.size = ParseSize(value);
            else if (key == QLatin1String("mininfo"))
                info.minSize = ParseSize(value);
            else if (key == QLatin1String("caption"))
                info.caption = QRect(QPoint(ParseMargins(value).left(), ParseMargins(value).top()),
                                     QPoint(ParseMargins(value).right(), ParseMargins(value).bottom()));
            else if (key == QLatin1String("sizebox"))
                info.sizeBox = ParseMargins(value);
            else if (key == QLatin1String("roundcorner"))
                info.roundCorner = ParseSize(value);
            else if (key == QLatin1String("showshadow"))
                info.showShadow = ParseBool(value);
            else if (key == QLatin1String("shadowsize"))
                info.shadowSize = std::max(0, ParseInt(value));
            else if (key == QLatin1String("shadowcolor"))
                info.shadowColor = ParseColor(value);
            else if (key == QLatin1String("shadowsharpness"))
                info.shadowSharpness = std::clamp(ParseInt(value), 0, 255);
            else if (key == QLatin1String("shadowdarkness"))
                info.shadowDarkness = std::clamp(ParseInt(value), 0, 255);
        }
    }

    // Window-level elements: fonts, includes and the one root control.
    CControlUI* BuildWindowChild(const XmlNode& node, QWidget* parent, int depth)
    {
        if (node.name == QLatin1String("Font")) {
            AddFont(node);
            return nullptr;
        }
        if (node.name == QLatin1String("Include")) {
            // Includes found at depths 0 to 3 are opened, one at depth 4 is skipped. A Window file
            // holding nothing but an Include of itself is read four more times and then yields
            // null.
            if (depth >= kMaxIncludeDepth)
                return nullptr;
            const auto bytes = ReadSkinFile(Attribute(node, "source"));
            const auto included = bytes ? ParseXml(*bytes) : nullptr;
            // A missing or malformed include is passed over, and building goes on with the next
            // element.
            if (!included)
                return nullptr;
            // The root of the included file is only a wrapper: its name and attributes are not
            // read, and its children count as if they stood in place of the Include.
            for (const auto& child : included->children) {
                if (CControlUI* control = BuildWindowChild(*child, parent, depth + 1))
                    return control;
            }
            return nullptr;
        }
        return BuildControl(node, parent);
    }

    void AddFont(const XmlNode& node)
    {
        const int id = ParseInt(Attribute(node, "id"));
        m_manager.AddFont(id, CPaintManagerUI::MakeFont(Attribute(node, "name"), ParseInt(Attribute(node, "size")),
                                                        ParseBool(Attribute(node, "bold")),
                                                        ParseBool(Attribute(node, "italic"))));
    }

    CControlUI* BuildControl(const XmlNode& node, QWidget* parent)
    {
        CControlUI* control = CreateBuiltIn(node.name);
        if (!control && m_callback)
            control = m_callback->CreateControl(node.name.toStdWString());
        // An unknown element is left out together with everything nested in it.
        if (!control)
            return nullptr;
        // Attributes come before attachment, so that the fixed size, padding and float flag are in
        // place when Add lays out the parent. A new built-in control has no manager yet, so
        // SetAttribute starts no relayout of its own.
        for (const auto& [key, value] : node.attributes)
            control->SetAttribute(key.toStdWString(), value.toStdWString());
        // setParent alone would not enter the child in the container's layout list. A root below a
        // plain widget gets no manager here; a later SetManager on it passes the manager down
        // through the containers.
        if (auto* container = dynamic_cast<CContainerUI*>(parent))
            container->Add(control);
        else
            control->setParent(parent);
        // Containers made by the callback get their children here too; elements nested in other
        // controls are not built.
        if (auto* container = dynamic_cast<CContainerUI*>(control)) {
            for (const auto& child : node.children)
                BuildControl(*child, container);
        }
        return control;
    }

    CPaintManagerUI& m_manager;
    IDialogBuilderCallback* m_callback;
};

} // namespace

CControlUI* BuildLayout(const std::wstring& file, CPaintManagerUI& manager, IDialogBuilderCallback* callback,
                        QWidget* parent)
{
    return Builder(manager, callback).BuildFile(QString::fromStdWString(file), parent);
}
