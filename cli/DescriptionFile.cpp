/*
 * Builds an assessment from a TOML description. BuildFromDescription reads and parses the file,
 * and TDescriptionBuilder then walks its tables in a fixed order, filling one TOrvelCatchEffort
 * that it owns until Build hands it back. TFields pairs each table with the description's file
 * name and a dotted path, so every refusal is raised as EDescription and names the file, the
 * source line and the field. Data tables named by 'file' entries are loaded relative to the
 * description's folder. Their columns become catch-effort stocks, interview models, frequency
 * judgements and fisher cards, and only then do the scenarios set controls and limits. Progress
 * lines for the slow steps go to the stream the caller passes in.
 */
#include "cli/DescriptionFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "assessment/AssessmentBuilder.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "cli/TableFile.h"
#include "numerics/Probab.h"
#include "probability/KernelPDF.h"
#include "stock/MSStock.h"

namespace sarvenna::cli {

namespace {

constexpr int kLogisticKind = 3;   // logistic biomass growth
constexpr int kDepletionKind = 1;  // linear depletion experiment

// One table of the description with the file it came from, for messages that name the
// file, the line and the field.
class TFields {
 public:
  // Keeps a reference to the table, so a TFields must not outlive the parsed root it came from;
  // the file name and path are copied. An empty path marks the top level.
  TFields(const toml::table& table, std::string file, std::string path)
      : table_(table), file_(std::move(file)), path_(std::move(path)) {}

  // Refuses any key that is not one of known (a misspelt field would silently be ignored).
  void OnlyKnown(std::initializer_list<const char*> known) const {
    // Every key of the table is checked against this set. The first unknown key in the table's
    // iteration order stops the build.
    std::set<std::string> names(known.begin(), known.end());
    for (const auto& [key, node] : table_)
      if (!names.count(std::string(key.str())))
        Fail(node, std::string(key.str()), "is not a field of " + Where());
  }

  bool Has(const char* key) const { return table_.contains(key); }

  // A missing key returns fallback unless required is set. A present key of any type but string
  // fails, so a number where a text is expected is refused rather than converted.
  std::string Text(const char* key, const std::string& fallback, bool required = false) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      if (required) Fail(table_, key, "is missing in " + Where());
      return fallback;
    }
    if (auto value = node->value<std::string>()) return *value;
    Fail(*node, key, "must be a text in quotes");
  }

  // Integers pass is_number as well. Negative, infinite and NaN values fail, so current = -5 is
  // refused while 0 is accepted.
  double Number(const char* key, double fallback, bool required = false) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) {
      if (required) Fail(table_, key, "is missing in " + Where());
      return fallback;
    }
    if (!node->is_number()) Fail(*node, key, "must be a number");
    const double value = *node->value<double>();
    if (!std::isfinite(value) || value < 0) Fail(*node, key, "must be a number of at least 0");
    return value;
  }

  // There is no required flag here: a missing key always returns fallback, and fallback is not
  // checked against the range. A float such as 3.0 fails the is_integer test.
  long long Integer(const char* key, long long fallback, long long lowest, long long highest) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return fallback;
    if (!node->is_integer()) Fail(*node, key, "must be a whole number");
    const long long value = *node->value<long long>();
    if (value < lowest || value > highest)
      Fail(*node, key,
           "must be from " + std::to_string(lowest) + " to " + std::to_string(highest));
    return value;
  }

  // A single string becomes a one-element list, so gears = "trawl" and gears = ["trawl"] give the
  // same result. An empty list gives no texts, which Build reports as missing for species and
  // gears.
  std::vector<std::string> Texts(const char* key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return {};
    if (auto text = node->value<std::string>()) return {*text};
    const toml::array* array = node->as_array();
    if (array == nullptr) Fail(*node, key, "must be a text or a list of texts");
    std::vector<std::string> texts;
    for (const toml::node& item : *array) {
      auto text = item.value<std::string>();
      if (!text) Fail(item, key, "must be a list of texts in quotes");
      texts.push_back(*text);
    }
    return texts;
  }

  // The tables of an array of tables [[key]] (or of a single table [key]).
  std::vector<TFields> Tables(const char* key) const {
    std::vector<TFields> tables;
    const toml::node* node = table_.get(key);
    if (node == nullptr) return tables;
    // Each returned TFields carries the extended path, e.g. catch_effort.series, for later
    // messages. A single table [key] is accepted as a list of one. An array holding anything but
    // tables fails.
    const std::string path = path_.empty() ? key : path_ + "." + key;
    if (const toml::table* single = node->as_table()) {
      tables.emplace_back(*single, file_, path);
      return tables;
    }
    const toml::array* array = node->as_array();
    if (array == nullptr || !array->is_array_of_tables())
      Fail(*node, key, "must be a table, written [[" + path + "]]");
    for (const toml::node& item : *array) tables.emplace_back(*item.as_table(), file_, path);
    return tables;
  }

  const toml::node* Node(const char* key) const { return table_.get(key); }
  const toml::table& Table() const { return table_; }

  [[noreturn]] void Fail(const toml::node& node, const std::string& key,
                         const std::string& problem) const {
    const auto line = node.source().begin.line;
    std::string field = path_.empty() ? key : path_ + "." + key;
    throw EDescription(file_ + ", line " + std::to_string(line) + ": '" + field + "' " +
                       problem);
  }
  // Points at the table itself, for problems with a key that may be absent.
  [[noreturn]] void Fail(const std::string& key, const std::string& problem) const {
    Fail(table_, key, problem);
  }

 private:
  // Gives "the description" at the top level and "[catch_effort]" for a nested table.
  std::string Where() const { return path_.empty() ? "the description" : "[" + path_ + "]"; }

  const toml::table& table_;
  std::string file_;
  std::string path_;
};

class TDescriptionBuilder {
 public:
  // folder_ resolves the relative data file names. file_ is only the file name, so messages stay
  // short.
  TDescriptionBuilder(const std::filesystem::path& path, std::ostream& progress)
      : folder_(path.parent_path()), file_(path.filename().string()), progress_(progress) {}

  std::unique_ptr<TOrvelCatchEffort> Build(const toml::table& root) {
    const TFields top(root, file_, "");
    // Top-level keys outside this list are refused before anything is built.
    top.OnlyKnown({"title", "fishery", "area", "catch_unit", "effort_unit", "time_unit",
                   "model", "species", "gears", "seed", "catch_effort", "interview",
                   "judgement", "fishers", "scenario"});
    // A fresh document is created on each call and moved out at the end, which leaves document_
    // empty.
    document_ = std::make_unique<TOrvelCatchEffort>();
    TOrvelCatchEffort& document = *document_;
    document.SetTitle(top.Text("title", ""));
    document.SetFisheryName(top.Text("fishery", ""));
    document.SetFisheryArea(top.Text("area", ""));
    document.SetCatchUnit(top.Text("catch_unit", ""));
    document.SetEffortUnit(top.Text("effort_unit", ""));
    document.SetTimeUnit(top.Text("time_unit", ""));
    // Defaults to logistic. When the key is present with any other value, the build fails at the
    // 'model' node; that node exists, because the default is used only when the key is absent.
    const std::string model = top.Text("model", "logistic");
    if (model == "logistic")
      document.SetModelType(mtLogistic);
    else if (model == "yield-per-recruit")
      document.SetModelType(mtYieldPerRecruit);
    else
      top.Fail(*top.Node("model"), "model", "must be \"logistic\" or \"yield-per-recruit\"");

    const std::vector<std::string> species = top.Texts("species");
    if (species.empty()) top.Fail("species", "is missing in the description");
    // A logistic model needs exactly one species name.
    if (model == "logistic" && species.size() > 1)
      top.Fail(*top.Node("species"), "species", "must name one species for a logistic model");
    // One name sets the species group. Two or more set the count and then each name by position.
    if (species.size() == 1) {
      document.SetSpeciesGroup(species[0]);
    } else {
      document.SetNumberOfSpecies(static_cast<int>(species.size()));
      for (std::size_t s = 0; s < species.size(); ++s)
        document.SetSpeciesName(static_cast<int>(s), species[s]);
    }
    const std::vector<std::string> gears = top.Texts("gears");
    if (gears.empty()) top.Fail("gears", "is missing in the description");
    // Gears are set here, before any source or scenario, because GearOf, AddFishers and
    // AddScenario look gears up by name in the document.
    document.SetGearNames(gears);

    // Tested with Has first because Integer would otherwise return its fallback of 0. The seed is
    // set before any source table is loaded, fitted or bootstrapped.
    if (top.Has("seed"))
      GlobalRan().SetSeed(static_cast<std::uint64_t>(
          top.Integer("seed", 0, 0, std::numeric_limits<long long>::max())));

    // Sources are added in a fixed order by kind: all catch-effort, then interviews, judgements
    // and fishers. Their order in the file does not decide it.
    for (const TFields& source : top.Tables("catch_effort")) AddCatchEffort(source);
    for (const TFields& interview : top.Tables("interview")) AddInterview(interview);
    for (const TFields& judgement : top.Tables("judgement")) AddJudgement(judgement);
    for (const TFields& fishers : top.Tables("fishers")) AddFishers(fishers);
    // Called once, after every source and before any scenario.
    document.StorePreferenceOptions();
    const std::vector<TFields> scenarios = top.Tables("scenario");
    // Only the first scenario reuses the document's current one; AddScenario adds each later one
    // first.
    for (std::size_t k = 0; k < scenarios.size(); ++k) AddScenario(scenarios[k], k == 0);
    // The projection time is estimated once, after every source and scenario is in place.
    document.SetProjectionTime(document.EstimateProjectionTime());
    return std::move(document_);
  }

 private:
  // The gear named name (any letter case) in the field key, or -1 for "none".
  int GearOf(const TFields& fields, const char* key) const {
    // 'none' or 'None', or an absent key through the fallback, gives -1. Any other name must equal
    // a gear exactly as written in 'gears'; a Fail here always finds the node, because an absent
    // key never reaches it.
    const std::string name = fields.Text(key, "none");
    if (name == "none" || name == "None") return -1;
    for (int g = 0; g < document_->NumberOfGears(); ++g)
      if (document_->GearName(g) == name) return g;
    fields.Fail(*fields.Node(key), key, "names the gear '" + name + "', which is not in 'gears'");
  }

  TTable Table(const TFields& fields) const {
    // 'file' is required and is resolved against the description's folder. An EDescription from
    // loading, or from a table without data rows, is rethrown with the description's name and the
    // line of the 'file' field.
    const std::string file = fields.Text("file", "", true);
    try {
      TTable table = LoadTable(folder_ / file, fields.Text("sheet", ""), progress_);
      if (table.Rows.empty()) throw EDescription(file + " has no rows of data");
      return table;
    } catch (const EDescription& error) {
      const auto line = fields.Node("file")->source().begin.line;
      throw EDescription(file_ + ", line " + std::to_string(line) + ": " + error.what());
    }
  }

  // A column of numbers named by the field key.
  TVariateArray Series(const TFields& fields, const TTable& table, const char* key,
                       bool blankAllowed) const {
    // The heading is required. An unknown heading is reported at the line of this field, not in
    // the data file.
    const std::string heading = fields.Text(key, "", true);
    int column = -1;
    try {
      column = table.Column(heading);
    } catch (const EDescription& error) {
      fields.Fail(*fields.Node(key), key, error.what());
    }
    TVariateArray values;
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
      // blankAllowed is passed through to the table. A negative number stops the build at that
      // cell.
      const double value = table.Number(r, column, blankAllowed);
      if (value < 0) throw EDescription(table.Place(r, column) + ": a negative value");
      values.push_back(value);
    }
    return values;
  }

  void AddCatchEffort(const TFields& fields) {
    fields.OnlyKnown({"name", "file", "sheet", "population", "total_catch", "bootstrap", "series"});
    // The analysis draws a stock's parameters from its bootstrap replicates: a stock
    // fitted alone gives nothing to draw, and every analysis of it would fail.
    if (fields.Has("bootstrap") && fields.Node("bootstrap")->value<long long>() == 0)
      fields.Fail(*fields.Node("bootstrap"), "bootstrap",
                  "must be at least 1: the analysis draws the stock's parameters from its "
                  "bootstrap replicates, so a stock fitted without them cannot be analysed "
                  "(100 or more give a trustworthy spread)");
    // Defaults to 100 replicates. The explicit 0 test above gives its own message before this
    // range check, which refuses anything outside 1 to 20000.
    const int rows = static_cast<int>(fields.Integer("bootstrap", 100, 1, 20000));
    const TTable table = Table(fields);
    const std::string population = fields.Text("population", "logistic");
    int kind = kLogisticKind;
    if (population == "depletion")
      kind = kDepletionKind;
    else if (population != "logistic")
      fields.Fail(*fields.Node("population"), "population", "must be \"logistic\" or \"depletion\"");
    // Blanks are not allowed in the total catch column, unlike the per-series columns.
    const TVariateArray totalCatch = Series(fields, table, "total_catch", false);
    auto stock = NewSourceStock(*document_, kind, totalCatch);
    // Holds one entry per series, in file order: the series' gear, or -1 for an index series.
    std::vector<int> gearOfIndex;
    const std::vector<TFields> series = fields.Tables("series");
    if (series.empty()) fields.Fail("series", "is missing: give at least one [[catch_effort.series]]");
    for (std::size_t i = 0; i < series.size(); ++i) {
      const TFields& item = series[i];
      item.OnlyKnown({"name", "gear", "catch", "effort", "cpue", "index", "error"});
      TIndexSeries data;
      data.Name = item.Text("name", "");
      // A series with 'index' is a population index; its 'gear', 'catch', 'effort' and 'cpue' keys
      // are allowed but not read. 'error' defaults to poisson.
      if (item.Has("index")) {
        data.Kind = TIndexKind::PopulationIndex;
        data.Index = Series(item, table, "index", true);
        const std::string error = item.Text("error", "poisson");
        if (error == "normal")
          data.ErrorModel = TIndexErrorModel::LinearNormal;
        else if (error == "lognormal")
          data.ErrorModel = TIndexErrorModel::LogNormal;
        else if (error != "poisson")
          item.Fail(*item.Node("error"), "error", "must be \"normal\", \"poisson\" or \"lognormal\"");
        gearOfIndex.push_back(-1);
      } else {
        data.Gear = GearOf(item, "gear");
        data.Catch = Series(item, table, "catch", true);
        // Has(effort) == Has(cpue) holds when both or neither is given; exactly one of the two is
        // accepted.
        if (item.Has("effort") == item.Has("cpue"))
          item.Fail("effort", "or 'cpue' must be given, one of the two");
        if (item.Has("effort")) {
          data.Effort = Series(item, table, "effort", true);
        } else {
          // Catch per unit effort: the effort that took each catch is catch / CPUE.
          const TVariateArray cpue = Series(item, table, "cpue", true);
          // Example: a catch of 120 with a CPUE of 4 gives an effort of 30. A CPUE that is not
          // above 0 gives Missing rather than being divided by.
          for (std::size_t t = 0; t < cpue.size(); ++t)
            data.Effort.push_back(cpue[t] > 0 ? data.Catch[t] / cpue[t] : Missing);
        }
        gearOfIndex.push_back(data.Gear);
      }
      // The series' position i in the description is passed as its number.
      AddIndexSeries(*stock, *document_, data, static_cast<int>(i));
    }
    progress_ << "Fitting the stock model of " << table.File << "\n";
    std::string message;
    // Fitting happens only after every series is added. A failure names the data file and carries
    // the fitting message.
    if (!FitSourceStock(*stock, message))
      throw EDescription(file_ + ", [[catch_effort]] " + table.File + ": " + message);
    // The member is named only when 'name' is given; it is bootstrapped after the stock is
    // attached.
    TKernelPDF& member = AddStockMember(*document_, std::move(stock), gearOfIndex);
    if (fields.Has("name")) member.SetName(fields.Text("name", ""));
    progress_ << "Bootstrapping " << rows << " replicates\n";
    BootstrapStockMember(*document_, member, rows);
  }

  void AddInterview(const TFields& fields) {
    fields.OnlyKnown({"file", "sheet", "gear", "total_effort"});
    const TTable table = Table(fields);
    const int gear = GearOf(fields, "gear");
    TVariateArray totalEffort;
    // Either one number, checked by Number as finite and at least 0, or a list of numbers. An
    // absent key leaves the list empty, and the count check below then fails.
    if (const toml::node* node = fields.Node("total_effort")) {
      if (node->is_number()) {
        totalEffort.push_back(fields.Number("total_effort", 0));
      } else if (const toml::array* array = node->as_array()) {
        for (const toml::node& item : *array) {
          if (!item.is_number()) fields.Fail(item, "total_effort", "must hold numbers");
          totalEffort.push_back(*item.value<double>());
        }
      } else {
        fields.Fail(*node, "total_effort", "must be a number or a list of numbers");
      }
    }
    const int name = table.Column("name");
    const int columns[5] = {table.Column("time_fishing"), table.Column("last_year_cpue"),
                            table.Column("virgin_cpue_low"), table.Column("virgin_cpue_high"),
                            table.Column("recovery_period")};
    // Every further column headed "cpue..." is one CPUE column, in file order.
    std::vector<int> cpue;
    // Headings are lower-cased before the prefix test, so CPUE_north counts. last_year_cpue and
    // virgin_cpue_low do not, because they do not start with cpue.
    for (int c = 0; c < static_cast<int>(table.Headings.size()); ++c) {
      std::string heading = table.Headings[static_cast<std::size_t>(c)];
      for (char& ch : heading) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (heading.rfind("cpue", 0) == 0) cpue.push_back(c);
    }
    if (cpue.empty()) throw EDescription(table.File + " has no column headed 'cpue'");
    // Example: three CPUE columns need total_effort = [a, b, c], one per column in the same order.
    if (totalEffort.size() != cpue.size())
      fields.Fail("total_effort", "must give one total effort for each of the " +
                                      std::to_string(cpue.size()) + " CPUE columns");
    std::vector<TInterviewAnswer> answers;
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
      TInterviewAnswer answer;
      answer.Name = table.Text(r, name);
      // The pointers let the five fixed columns be read in one loop, in the order of columns[].
      double* values[5] = {&answer.TimeFishing, &answer.LastYearCPUE, &answer.VirginLow,
                           &answer.VirginHigh, &answer.RecoveryPeriod};
      for (int i = 0; i < 5; ++i) *values[i] = table.Number(r, columns[i]);
      // CPUE cells may be blank; the fixed columns above are read without blankAllowed.
      for (int c : cpue) answer.CPUE.push_back(table.Number(r, c, true));
      answers.push_back(answer);
    }
    progress_ << "Estimating the interview model of " << table.File << "\n";
    AddInterviewMember(*document_, gear, answers, totalEffort);
  }

  void AddJudgement(const TFields& fields) {
    fields.OnlyKnown({"name", "file", "sheet"});
    const TTable table = Table(fields);
    TStringArray parameters;
    // Every heading must be a parameter that FindParameter finds in the document. Judgements are
    // added after the catch-effort and interview sources in Build.
    for (int c = 0; c < static_cast<int>(table.Headings.size()); ++c) {
      const std::string& heading = table.Headings[static_cast<std::size_t>(c)];
      if (FindParameter(*document_, heading) < 0)
        throw EDescription(table.File + ", line 1: the column '" + heading +
                           "' names no parameter of the assessment");
      parameters.push_back(heading);
    }
    std::vector<TVariateArray> rows;
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
      TVariateArray row;
      // Column c holds parameter c, because parameters keeps the heading order.
      for (int c = 0; c < static_cast<int>(parameters.size()); ++c) row.push_back(table.Number(r, c));
      rows.push_back(row);
    }
    AddFrequencyJudgement(*document_, fields.Text("name", "Frequency judgement"), parameters, rows);
  }

  void AddFishers(const TFields& fields) {
    fields.OnlyKnown({"file", "sheet"});
    const TTable table = Table(fields);
    const int name = table.Column("name"), gear = table.Column("gear"),
              effort = table.Column("effort"), catches = table.Column("catch"),
              maxEffort = table.Column("max_effort"), maxCPUE = table.Column("max_cpue"),
              discount = table.Column("discount"), ranking = table.Column("ranking"),
              steps = table.Column("steps");
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
      TFisherCard card;
      card.Name = table.Text(r, name);
      card.Gear = -1;
      // Gear names are compared exactly. If two gears share a name, the last match wins.
      for (int g = 0; g < document_->NumberOfGears(); ++g)
        if (document_->GearName(g) == table.Text(r, gear)) card.Gear = g;
      if (card.Gear < 0)
        throw EDescription(table.Place(r, gear) + ": '" + table.Text(r, gear) +
                           "' is not one of the assessment's gears");
      card.Effort = table.Number(r, effort);
      card.Catch = table.Number(r, catches);
      card.MaxEffort = table.Number(r, maxEffort, true);
      card.MaxCPUE = table.Number(r, maxCPUE, true);
      for (double* limit : {&card.MaxEffort, &card.MaxCPUE})
        if (std::isnan(*limit)) *limit = 0;  // a blank limit: none stated
      card.DiscountPercent = table.Number(r, discount);
      card.Ranking = table.Text(r, ranking);
      // Digits 0 to 2 are kept and spaces and commas skipped, so "2, 1,0" gives 2, 1, 0. Any other
      // character fails at the steps cell.
      for (char c : table.Text(r, steps)) {
        if (c >= '0' && c <= '2')
          card.Steps.push_back(c - '0');
        else if (c != ' ' && c != ',')
          throw EDescription(table.Place(r, steps) + ": score steps are 0, 1 or 2");
      }
      // An EOrvel from adding the card is reported at the row's ranking cell.
      try {
        AddFisherCard(*document_, card);
      } catch (const EOrvel& error) {
        throw EDescription(table.Place(r, ranking) + ": " + error.what());
      }
    }
  }

  // The control settings of one gear or species: current, minimum, maximum and new.
  struct TControl {
    double Current = 0, Minimum = 0, Maximum = 0, New = 0;
  };
  // current and maximum are required, minimum defaults to 0 and new defaults to current: current =
  // 40 with maximum = 60 gives new = 40. Only maximum below minimum is refused; current and new
  // are not checked against the range.
  TControl Control(const TFields& fields) const {
    fields.OnlyKnown({"current", "minimum", "maximum", "new"});
    TControl control;
    control.Current = fields.Number("current", 0, true);
    control.Minimum = fields.Number("minimum", 0);
    control.Maximum = fields.Number("maximum", 0, true);
    control.New = fields.Number("new", control.Current);
    if (control.Maximum < control.Minimum)
      fields.Fail("maximum", "is below the minimum");
    return control;
  }

  void AddScenario(const TFields& fields, bool first) {
    fields.OnlyKnown({"name", "control", "limit_state", "limit_probability", "increments",
                      "simulations", "effort", "quota", "closed_area"});
    TOrvelCatchEffort& document = *document_;
    // Renames whichever scenario is current: the existing one for the first, the newly added one
    // otherwise.
    if (!first) document.AddScenario();
    document.RenameCurrentScenario(fields.Text("name", "", true));
    const std::string control = fields.Text("control", "effort");
    // Every gear of the document needs its own sub-table keyed by its name, e.g.
    // [scenario.effort.trawl]. A key naming no gear is not read.
    for (const TFields& gears : fields.Tables("effort")) {
      for (int g = 0; g < document.NumberOfGears(); ++g) {
        const toml::table* table = gears.Table().get_as<toml::table>(document.GearName(g));
        if (table == nullptr) gears.Fail(document.GearName(g), "is missing: every gear needs its effort");
        // The path given here makes messages name the gear, e.g. 'scenario.effort.trawl.maximum'.
        const TControl c = Control(TFields(*table, file_, "scenario.effort." + document.GearName(g)));
        document.SetEffortCurrent(g, c.Current);
        document.SetEffortMinimum(g, c.Minimum);
        document.SetEffortMaximum(g, c.Maximum);
        document.SetEffortNew(g, c.New);
      }
    }
    for (const TFields& species : fields.Tables("quota")) {
      for (int s = 0; s < document.NumberOfSpecies(); ++s) {
        const toml::table* table = species.Table().get_as<toml::table>(document.SpeciesName(s));
        if (table == nullptr)
          species.Fail(document.SpeciesName(s), "is missing: every species needs its quota");
        const TControl c = Control(TFields(*table, file_, "scenario.quota." + document.SpeciesName(s)));
        document.SetQuotaCurrent(s, c.Current);
        document.SetQuotaMinimum(s, c.Minimum);
        document.SetQuotaMaximum(s, c.Maximum);
        document.SetQuotaNew(s, c.New);
      }
    }
    // The closed area is one control for the whole fishery, so its table holds the four settings
    // directly.
    for (const TFields& area : fields.Tables("closed_area")) {
      const TControl c = Control(area);
      document.SetRefugeCurrent(c.Current);
      document.SetRefugeMinimum(c.Minimum);
      document.SetRefugeMaximum(c.Maximum);
      document.SetRefugeNew(c.New);
    }
    const std::pair<const char*, int> kinds[] = {
        {"effort", ctEffort}, {"quota", ctCatchQuota}, {"closed-area", ctClosedArea}};
    // Text outside the three kinds leaves type at -1, which fails below just as a kind the model
    // does not allow does.
    int type = -1;
    for (const auto& [text, code] : kinds)
      if (control == text) type = code;
    if (type < 0 || !document.ControlTypeAllowed(type))
      fields.Fail(*fields.Node("control"), "control",
                  "must be \"effort\", \"quota\" or \"closed-area\" (as the model allows)");
    // The table for the chosen control must be present: control = "quota" needs [scenario.quota].
    const char* needed = type == ctEffort ? "effort" : type == ctCatchQuota ? "quota" : "closed_area";
    if (!fields.Has(needed)) fields.Fail(needed, "is missing for the " + control + " control");
    try {
      document.SetControlType(type);
    } catch (const EOrvel& error) {
      fields.Fail(*fields.Node("control"), "control", error.what());
    }
    // The model file keeps both limits as whole percents: a decimal is refused, not rounded.
    const auto percent = [&fields](const char* key, long long fallback) {
      // Only the TOML type is tested, so 2.0 is refused as well as 2.5.
      const toml::node* node = fields.Node(key);
      if (node != nullptr && node->is_floating_point())
        fields.Fail(*node, key,
                    "must be a whole percent from 0 to 100, such as 2 or 3: the model file "
                    "keeps this limit in whole percents, so a decimal cannot be given");
      return static_cast<int>(fields.Integer(key, fallback, 0, 100));
    };
    // Default to 50 and 10 percent.
    document.SetLimitState(percent("limit_state", 50));
    document.SetLimitProbability(percent("limit_probability", 10));
    // Default to 10 increments and 100 simulations, within the same ceilings that analyse accepts
    // on the command line.
    document.SetNumberOfIncrements(static_cast<int>(fields.Integer("increments", 10, 1, 100)));
    document.SetNumberOfSimulations(static_cast<int>(fields.Integer("simulations", 100, 1, 20000)));
    // Called last for each scenario, after all of its controls and limits are set.
    document.StoreModelSelection();
  }

  std::filesystem::path folder_;
  std::string file_;
  std::ostream& progress_;
  // Filled by Build and empty after Build returns; the private methods dereference it, so they run
  // only during Build.
  std::unique_ptr<TOrvelCatchEffort> document_;
};

}  // namespace

std::unique_ptr<TOrvelCatchEffort> BuildFromDescription(const std::filesystem::path& path,
                                                        std::ostream& progress) {
  // Read here rather than by the parser, whose failure to open tells no reason.
  std::ifstream stream(path, std::ios::binary);
  // The errno text gives the reason the open failed, for example a missing file or a denied
  // permission.
  if (!stream) throw EDescription("cannot open " + path.string() + ": " + std::strerror(errno));
  // The whole file is read into memory before parsing.
  const std::string text{std::istreambuf_iterator<char>(stream), {}};
  // Only bad() is tested, because reading to the end always sets eof.
  if (stream.bad()) throw EDescription("cannot read " + path.string() + ": " + std::strerror(errno));
  toml::table root;
  try {
    // The full path is passed as the source name of the parsed nodes.
    root = toml::parse(text, path.string());
  } catch (const toml::parse_error& error) {
    // Uses just the file name, like every other message of the builder, with the line where the
    // parser stopped.
    throw EDescription(path.filename().string() + ", line " +
                       std::to_string(error.source().begin.line) + ": " +
                       std::string(error.description()));
  }
  // The builder takes its folder from path, so data files are found beside the description
  // whatever the working directory is.
  TDescriptionBuilder builder(path, progress);
  return builder.Build(root);
}

}  // namespace sarvenna::cli
