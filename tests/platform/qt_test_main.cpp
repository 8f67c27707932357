// Test entry point for the Qt layer: one application object per test process, offscreen unless
// the environment names another platform.
#include <QApplication>

#include <gtest/gtest.h>

// Leak-sanitizer builds: the font and session-bus libraries keep caches for the life of the
// process by design; what they hold is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
