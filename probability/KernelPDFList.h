#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "probability/KernelPDF.h"
#include "probability/KernelProduct.h"
#include "statistics/DataVectors.h"

namespace sarvenna {

class TGLM;
class TReader;
class TWriter;
class TSheetRange;

inline constexpr const char* kGeneralKernelError = "General kernel error";
inline constexpr const char* kTooManyKernelVariables = "Error: Too many variables";
// The parameter's name followed by this text.
inline constexpr const char* kParameterHasNoInformation = " parameter has no information";
inline constexpr const char* kXVariablesMustBeDefined = "X variables must be defined";
inline constexpr const char* kSomeXVariablesMustBeDefined = "Some X variables must be defined";

// The kind of a member's source model as stored in the model file.
enum TKernelSourceKind : int {
  skNone = 0,
  skCommunity = 1,  // TSpAbModel
  skStock = 2,      // TMSStock
  skGLM = 3,        // TGLM
  skModelList = 4,  // TKernelPDFList
  skInterview = 5,  // TStockAssessmentInterview
};

// The joint probability model of an assessment ("New Probability Model"): a density over
// all stock-model parameters combined from member kernel densities, each over some of the
// parameters (ParameterMap gives the list index of each member parameter).
//
// Combination. All included members share one pooled standardisation (RebuildCombination);
// the combined kernel is the product of the members' normal kernels, so its precision is
// the sum of their precisions placed at their mapped parameters (CombineSmoothing). Draws
// follow the product of the members' densities: a combination of one data row of every
// member is chosen by the overlap of their kernels, and the draw is a deviate of the
// product of those kernels (TKernelProduct).
// The drawn sample becomes the list's own data table, and the list's own kernel (a
// TKernelPDF over the full parameter set) is then fitted to it; NeedsRecombination records
// that this has replaced the combined kernel, which the next draw rebuilds.
//
// Dependent parameters. Parameter observations (ParameterData, one optional column per
// parameter) let a parameter be predicted from the others by a GLM (DependenceModels).
// Simulate draws the independent parameters and predicts each dependent one with a
// bootstrap replicate of its model. A dependence model's columns are views of the
// parameter data columns, which the list owns.
//
// Ownership: the list owns its members (its Next chain), their sources, its parameter data
// and its dependence models. Included is True when every parameter is covered by some
// included member (set by CombineSmoothing).
class TKernelPDFList : public TKernelPDF {
 public:
  // No parameters and no members; name "New Probability Model".
  TKernelPDFList();
  // Reads the record written by WriteTo: the list's kernel, its parameter data and
  // dependence models, its members and every source. A source kind outside 0..5 gives no
  // source. Links between shared columns are resolved afterwards by RelinkData.
  explicit TKernelPDFList(TReader& reader);
  ~TKernelPDFList() override;

  static std::unique_ptr<TKernelPDFList> CreateFromReader(TReader& reader);

  // Unstandardises the list and its included members (the file holds own units), then
  // writes the kernel record, NeedsRecombination, the parameter data with the dependence
  // models, the members' kernel records and, for the list and each member, the source
  // kind and record. A source of a class outside the kinds raises EKernel
  // kGeneralKernelError before anything is written. Views are written as references:
  // the columns must be numbered first (AssignColumnIds from 1).
  void WriteTo(TWriter& writer) const override;

  // -- Overrides of the model and kernel protocol ------------------------------------------
  // A smaller count makes every parameter independent and frees the parameter data.
  void SetCount(int n) override;
  // Also sizes the sample of every dependence model.
  void SetSampleCount(int n) override;
  // Columns in this order: own, source's, parameter data, each member's with its source's,
  // then the dependence models'.
  void AssignColumnIds(int& counter) override;
  TDataVector* FindColumnById(int id) override;
  TDataVector* FindUnresolved() override;
  // Unstandardise, the list's own refresh, each member's; the combination is rebuilt at
  // the next draw.
  void RefreshColumns() override;
  // The bootstrap: fills the list's sample (UsedRows rows, set by the caller) with draws
  // of the combined kernel, then predicts every dependent parameter with a bootstrap
  // replicate of its model. Parameters no member covers keep their values. Progress is
  // reported every (UsedRows div 100) rows of the dependence bootstrap. Raises EKernel
  // kSomeXVariablesMustBeDefined when every parameter with data is dependent; a failed
  // fit of one replicate is ignored; other failures propagate with the rows filled so far.
  void Simulate(const TProgressCallback& progress) override;
  // exp(LogDensity).
  double Density(const TVariateArray& x) override;
  // Sum of the included members' log densities, each at its own parameters gathered from
  // the full parameter vector x through its map.
  double LogDensity(const TVariateArray& x) override;
  // One joint parameter set in standardised units from the product of the included
  // members' densities (zeros without members; members without rows take no part),
  // reflected into the bounds. When the reflection fails, kSmoothingIncorrectlyDefined
  // is shown and the failure propagates.
  void Draw(TVariateArray& out) override;
  // The list's own, then every included member's; bounds go to every member.
  void ResetStandardisation() override;
  void BuildSmoothing() override;
  void Standardise() override;
  void Unstandardise() override;
  void SetBoundsFrom(const TVariateArray& lower, const TVariateArray& upper) override;

  // -- Members -----------------------------------------------------------------------------
  int ModelCount() const;
  // Member k in chain order (0-based); null outside the members.
  TKernelPDF* Member(int k) const;
  int SampleSize() const { return UsedRows(); }
  bool NeedsRecombination() const { return needsRecombination_; }

  // Appends member (taken over) and includes it. The list grows to cover the member's
  // parameters (through its map); new list parameters take the member's names and
  // bounds, and then every member parameter takes the list's name and bounds.
  TKernelPDF& AddModel(std::unique_ptr<TKernelPDF> member);
  // A new member over all parameters with the list's names; the sample is emptied.
  TKernelPDF& NewFrequencyModel();
  // Unlinks and frees member (nothing when it is not a member); the sample is emptied.
  void DeleteModel(TKernelPDF* member);
  void DeleteAllModels();
  // Reads a member's rows from a sheet selection whose headers name list parameters into
  // member, or into a new member when member is null. Raises EKernel
  // kTooManyKernelVariables or kParameterName... before anything changes; an EKernel
  // of the import (data outside the limits included) removes a new member again or
  // empties a given one, and propagates.
  TKernelPDF& NewFrequencyFromSheet(const TSheetRange& range, TKernelPDF* member);

  // Pooled standardisation of the list and its included members, then PrepareMembers and
  // CombineSmoothing. Nothing when everything is standardised already. Never raises: after
  // a failure the list is left unscaled (centres 0, scales 1).
  void RebuildCombination();
  // Every included member takes the list's centre, scale and bounds through its map,
  // standardises and builds its smoothing.
  void PrepareMembers();
  // The combined kernel: Precision := the sum of the included members' precisions at
  // their mapped parameters, Axes and AxisPrecisions from its singular value
  // decomposition (values within 1e-9 of zero count as 0 and make Included False),
  // AxisVariances their reciprocals (0 for 0), H := Axes·diag(AxisVariances)·Axesᵀ and a
  // factor of H for the deviates; the draws' sampler is rebuilt when the members' rows
  // or kernels have changed.
  void CombineSmoothing();
  // Draws count sets (count < 0 counts as 0) into the list's sample, calling progress
  // every count div 100 draws, then fits the list's own kernel to them. The sample stays
  // standardised; a failing draw propagates with the rows before it kept.
  void DrawSample(int count, const TProgressCallback& progress);
  // out := row k of the sample from RowCache (own units; run PrepareRows first), or the
  // stored values as they are without the cache.
  void GetDraw(int k, TVariateArray& out) const;
  // Resolves the references between shared columns read from a file, then numbers every
  // reachable column from 1 (the order of AssignColumnIds).
  void RelinkData();
  // True when the list and every member passed LoadedPartsFit after RelinkData.
  bool LoadedModelsFit() const;

  // -- Parameter data and dependence ---------------------------------------------------------
  bool HasParameterData(int i) const;
  int ParameterDataCount() const;
  // Length of the first present column; 0 when none.
  int ParameterDataRows() const;
  // The data column of parameter i (owned by the list); null when absent.
  TDataVector* ParameterData(int i) const;
  // True: creates the column of parameter i (ParameterDataRows rows, kind "X Covariate",
  // named after the parameter). False: makes the parameter independent and frees it.
  void SetParameterData(int i, bool present);
  // Reads one data column per range column into the parameters named by the headers;
  // each parameter read becomes independent. Raises EKernel kTooManyKernelVariables or
  // kParameterName... before anything changes.
  void LoadParameterData(const TSheetRange& range);
  bool IsDependent(int i) const;
  // The dependence model of parameter i (owned by the list); null when independent.
  TGLM* DependenceModel(int i) const;
  // i outside the parameters raises EKernel kParameterNotFound; a parameter without data
  // raises its name + kParameterHasNoInformation and changes nothing.
  void SetDependent(int i, bool dependent);
  void MakeIndependent(int i);
  // Makes parameter i dependent on the named parameters (ascending parameter order), or,
  // without names, on the explanatory design of the last parameter's model (EKernel
  // kXVariablesMustBeDefined when it has none). Unknown names or names without data
  // raise name + kParameterNotFound.
  void DefineDependence(int i, const TStringArray& names);
  // Gives every dependence model the explanatory columns Constant and the data of each
  // independent parameter, in parameter order. Raises EKernel kSomeXVariablesMustBeDefined
  // when no parameter with data is left independent.
  void PrepareDependence();

 protected:
  bool IsModelList() const override { return true; }

 private:
  // The included members in chain order.
  std::vector<TKernelPDF*> IncludedMembers() const;
  std::vector<TKernelPDF*> Members() const;
  // The list's bounds in own units.
  void OwnUnitBounds(TVariateArray& lower, TVariateArray& upper) const;
  // Unlinks member from the chain and frees it.
  void RemoveMember(TKernelPDF* member);
  // Checks that the headers of a range name list parameters (at most Count columns) and
  // returns their indices.
  TIntegerArray MatchHeaders(const TSheetRange& range) const;
  // Frees the data column of parameter i after detaching every dependence model's view of
  // it (replacement: the new column to view instead, or null).
  void ReplaceParameterData(int i, std::unique_ptr<TDataVector> replacement);
  // A new dependence model of parameter i with its response viewing the data column.
  std::unique_ptr<TGLM> NewDependenceModel(int i);
  void FreeDependence();
  void ReportProgress(const TProgressCallback& progress);
  // Each included member with rows as a factor of the product: its rows grouped by their
  // kernel (rows with missing-value factors have widened ones), in standardised units.
  std::vector<TKernelProduct::TFactor> ProductFactors() const;

  bool needsRecombination_ = true;
  std::unique_ptr<TKernelProduct> product_;  // the draws' sampler, built by CombineSmoothing
  bool productStale_ = true;                 // members' rows may have changed units since
  std::vector<std::unique_ptr<TGLM>> dependenceModels_;  // empty, or one entry per parameter
  DataVectorArray parameterData_;                        // empty, or one entry per parameter
};

}  // namespace sarvenna
