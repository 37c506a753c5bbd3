/*
 * Builds a two-entry menu that looks for a modal window twice: when it is about to open, and again
 * when an entry is triggered.
 */
#include "ui/traymenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

std::unique_ptr<QMenu> CreateTrayMenu(std::function<void()> show, std::function<void()> quit)
{
    auto owned = std::make_unique<QMenu>();
    QMenu* menu = owned.get();
    menu->setObjectName(QStringLiteral("tray_menu"));
    QAction* showAction = menu->addAction(QString::fromUtf8("显示"));
    showAction->setObjectName(QStringLiteral("tray_show"));
    QAction* quitAction = menu->addAction(QString::fromUtf8("退出"));
    quitAction->setObjectName(QStringLiteral("tray_quit"));
    QObject::connect(showAction, &QAction::triggered, menu, [show = std::move(show)] {
        // The enabled state is refreshed only when the menu opens, so a modal window that appears
        // while it is up is caught here.
        if (!QApplication::activeModalWidget())
            show();
    });
    QObject::connect(quitAction, &QAction::triggered, menu, [quit = std::move(quit)] {
        if (!QApplication::activeModalWidget())
            quit();
    });
    // Recomputed at each opening, so entries disabled once come back after the modal window has
    // closed.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [showAction, quitAction] {
        const bool free = !QApplication::activeModalWidget();
        showAction->setEnabled(free);
        quitAction->setEnabled(free);
    });
    return owned;
}
