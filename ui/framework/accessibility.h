#pragma once

// Exposes the skinned controls to assistive technology (on Linux through AT-SPI) with Qt's accessibility
// interfaces: a Button is a push button, an Option a check box, a Combo a combo box whose entries are its
// list items, a Label static text. Each is named by its layout attribute `accessiblename`, else by its
// text; the standard title-bar buttons, whose images are their only caption, are named 关闭, 最小化, 最大化
// and 还原. An Edit is read through its typing field, named the same way. Buttons and options can be
// pressed (an option toggled) from the assistive side as by a click. Installed once per process;
// CWndBaseEx does so before its first window.
void InstallSkinAccessibility();
