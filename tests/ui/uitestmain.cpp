/*
 * Sets up Qt and the packed skin before any test runs.
 */
#include "ui/framework/skinarchive.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    LoadSkin();
    return RUN_ALL_TESTS();
}
