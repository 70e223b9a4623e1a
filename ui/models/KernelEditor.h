#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QTableWidget;

namespace sarvenna {

class TKernelPDF;

// "Invalid covariance matrix": a smoothing matrix cell that holds no number.
extern const char* const kInvalidCovarianceMatrix;

// "Edit Kernel": the smoothing matrix H of a probability model in its own units, and the
// two switches that decide whether a fit recalculates it from the data and whether it
// fits smoothing parameters. Editing a cell off the diagonal edits its mirror too, so the
// matrix stays symmetric. StoreKernel takes the dialog over into the model.
class TfmEditKernel : public QDialog {
  Q_OBJECT

 public:
  explicit TfmEditKernel(QWidget* parent = nullptr);

  // Fills the dialog from model (which is put into its own units) and remembers it; the
  // model must outlive the dialog's use of it.
  void ShowKernel(TKernelPDF& model);
  // Writes the matrix and the switches into the model and rebuilds its smoothing. A cell
  // that is not a number raises ESarvenna kInvalidCovarianceMatrix and changes nothing.
  void StoreKernel();

  QTableWidget* Matrix() const { return sgCovar_; }
  QCheckBox* RecalculateBox() const { return cbRecalculate_; }
  QCheckBox* FitSmoothBox() const { return cbFitSmooth_; }
  // The notice shown while the smoothing is fixed (Recalculate unticked).
  QLabel* FixedNotice() const { return fixedNotice_; }

 private:
  void CellChanged(int row, int column);
  void Accept();

  TKernelPDF* model_ = nullptr;  // not owned
  bool filling_ = false;
  QTableWidget* sgCovar_ = nullptr;
  QCheckBox* cbRecalculate_ = nullptr;
  QCheckBox* cbFitSmooth_ = nullptr;
  QLabel* fixedNotice_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace sarvenna
