// A started main window over memory stores and scripted dialogs, for the tests that drive it.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "fakes.h"
#include "store/kv_store.h"

namespace varnel::test {

class WindowFixture : public ::testing::Test {
 protected:
  void startWindow() {
    ASSERT_TRUE(dir.isValid());
    w = std::make_unique<MainWindow>(AppServices{settings, large, fileDialogs, choices, systemClock(), {}});
    w->start();
  }
  // A file of these bytes in the test's own folder.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  const Project& job() { return *w->jobs().job(); }

  QTemporaryDir dir;
  MemoryStore settings, large;
  ScriptedFileDialogs fileDialogs;
  ScriptedChoices choices;
  std::unique_ptr<MainWindow> w;  // last, so it goes before the stores it uses
};

}  // namespace varnel::test
