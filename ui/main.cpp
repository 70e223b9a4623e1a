// The desktop program. For now a small main window that opens the built-in workbook; the
// assessment's main window with its six steps replaces it.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>

#include "ui/Workbook.h"
#include "ui/WorkbookWindow.h"

namespace {

class TfmStart : public QMainWindow {
 public:
  explicit TfmStart(QWidget* parent = nullptr) : QMainWindow(parent) {
    setWindowTitle("Sarvenna");
    auto* label = new QLabel(tr("Fishery assessment. Open the workbook to enter and edit data."));
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    QAction* open = menuBar()->addMenu(tr("&File"))->addAction(tr("&Workbook"), this, [this] {
      ShowWorkbook();
    });
    open->setToolTip(tr("Open the workbook to enter and edit data"));
    addToolBar(tr("Steps"))->addAction(open);
    menuBar()->actions().front()->menu()->addAction(tr("E&xit"), this, &QWidget::close);
    resize(640, 400);
  }
  ~TfmStart() override { delete workbookWindow_; }

 private:
  void ShowWorkbook() {
    if (!workbookWindow_) workbookWindow_ = new sarvenna::TfmWorkbook(workbook_);
    workbookWindow_->show();
    workbookWindow_->raise();
    workbookWindow_->activateWindow();
  }

  sarvenna::TWorkbook workbook_;
  sarvenna::TfmWorkbook* workbookWindow_ = nullptr;  // owned; a window of its own
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Sarvenna");
  QApplication::setOrganizationName("Korvane");
  TfmStart window;
  window.show();
  return QApplication::exec();
}
