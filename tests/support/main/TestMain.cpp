// Test entry: an offscreen QApplication and a private HOME, so that settings and
// folders written by the tests never touch the user's own.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ChildJob.h"
#include "support/ModalWindows.h"

namespace {

// Ends the modal-dialog watches of a test with the test.
class EndModalWatches : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        qDeleteAll(testsupport::ModalWatches().children());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brenlow");
    QCoreApplication::setApplicationName("Reridure3");
    int childExit = 0;
    if (testsupport::RunChildJobIfAsked(childExit)) return childExit;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndModalWatches);
    return RUN_ALL_TESTS();
}
