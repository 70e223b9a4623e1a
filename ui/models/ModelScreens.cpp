/*
 * Finds the first probability model in the document whose source is a stock model and builds the
 * named screen on that model and its stock. The loop never moves past that first stock model: once
 * one is found, the function returns either a screen or null. Null also comes back when no member
 * has a stock source.
 */
#include "ui/models/ModelScreens.h"

#include "assessment/OrvelCatchEffort.h"
#include "probability/KernelPDFList.h"
#include "stock/MSStock.h"
#include "ui/models/DataEditDialog.h"
#include "ui/models/KernelEditor.h"
#include "ui/models/ModelEditor.h"

namespace sarvenna {

std::unique_ptr<QWidget> CreateModelScreen(const QString& name, TOrvelCatchEffort& document) {
  TKernelPDFList& list = document.ProbabilityModels();
  for (int k = 0; k < list.ModelCount(); ++k) {
    TKernelPDF& member = *list.Member(k);
    auto* stock = dynamic_cast<TMSStock*>(member.Source());
    // Members whose source is not a stock model are skipped, so k points at the first stock model
    // when a name is checked.
    if (!stock) continue;
    if (name == QLatin1String("grid")) {
      auto dialog = std::make_unique<TfmDataEdit>(document);
      dialog->EditStock(*stock);
      return dialog;
    }
    if (name == QLatin1String("editor")) {
      auto dialog = std::make_unique<TfmModelEdit>(document);
      // No stock is passed because the edited model is the stock itself. With no offered kinds,
      // the kind chooser cannot change the model's kind.
      dialog->SetupEditor(member, nullptr, TSourceKinds(), stock);
      return dialog;
    }
    if (name == QLatin1String("kernel")) {
      auto dialog = std::make_unique<TfmEditKernel>();
      dialog->ShowKernel(member);
      return dialog;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace sarvenna
