/*
 * Builds cell values through factory functions that set the kind together with its payload, and
 * renders any value as text.
 */
#include "numerics/SheetRange.h"

#include <utility>

#include "numerics/NumberFormat.h"

namespace sarvenna {

TCellValue TCellValue::FromText(std::string text) {
  TCellValue cell;
  // Empty text yields an Empty cell, not a Text cell.
  if (!text.empty()) {
    cell.Kind = TCellKind::Text;
    cell.Text = std::move(text);
  }
  return cell;
}

TCellValue TCellValue::FromInteger(long long value) {
  TCellValue cell;
  cell.Kind = TCellKind::Integer;
  cell.Number = static_cast<double>(value);
  return cell;
}

TCellValue TCellValue::FromReal(double value) {
  TCellValue cell;
  cell.Kind = TCellKind::Real;
  cell.Number = value;
  return cell;
}

std::string TCellValue::AsText() const {
  switch (Kind) {
    case TCellKind::Empty:
      return {};
    case TCellKind::Integer:
    case TCellKind::Real:
      // Integer and Real values are both stored in Number and shown with 15 significant digits.
      return FloatToStr(Number);
    case TCellKind::Text:
    case TCellKind::Other:
      break;
  }
  // Text and Other cells return their stored text.
  return Text;
}

}  // namespace sarvenna
