#pragma once

#include "ui/framework/control.h"

#include <vector>

// A control that lays out child controls. Attributes:
//   inset="l,t,r,b"   inner margins between the container's edge and its children
//   childpadding="n"  gap between two visible children of the layout
// Children with fixed sizes get them; the others share the remaining room equally. Floating children
// (float="true") are placed by their pos and take no room.
class CContainerUI : public CControlUI
{
public:
    explicit CContainerUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;

    // Takes ownership; the child is appended after the existing ones.
    void Add(CControlUI* child);
    int GetCount() const;
    CControlUI* GetItemAt(int index) const;
    CControlUI* FindControl(const std::wstring& name) override;

    QMargins GetInset() const;
    int GetChildPadding() const;

    void SetPos(const QRect& rc) override;
    void SetVisible(bool visible) override;
    void SetInternVisible(bool visible) override;
    void SetManager(CPaintManagerUI* manager) override;

    // Places the children again within the current rectangle.
    void Relayout() override;

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    // Places the non-floating children inside rc (the rectangle less the inset, in own coordinates).
    virtual void LayoutChildren(const QRect& rc);
    // Lays the visible, non-floating children out one after another along one axis: fixed sizes first,
    // the rest shared out; across the axis each child fills the container unless its size there is fixed.
    void LayoutAlong(const QRect& rc, Qt::Orientation orientation);
    void PlaceFloatChildren();

    std::vector<CControlUI*> m_items;

private:
    QMargins m_rcInset;
    int m_iChildPadding = 0;
};

// Element `VerticalLayout`: children top to bottom, each as wide as the layout unless it has a width.
class CVerticalLayoutUI : public CContainerUI
{
public:
    explicit CVerticalLayoutUI(QWidget* parent = nullptr);
    std::wstring GetClass() const override;

protected:
    void LayoutChildren(const QRect& rc) override;
};

// Element `HorizontalLayout`: children left to right, each as high as the layout unless it has a height.
class CHorizontalLayoutUI : public CContainerUI
{
public:
    explicit CHorizontalLayoutUI(QWidget* parent = nullptr);
    std::wstring GetClass() const override;

protected:
    void LayoutChildren(const QRect& rc) override;
};
