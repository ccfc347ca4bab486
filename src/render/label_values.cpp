#include "render/label_values.h"

#include <string>

#include "barcode/hibc.h"
#include "console/settings.h"
#include "render/job_state.h"
#include "sources/database.h"

namespace render {

namespace {

// The three parts of the field, formulas evaluated as raw values of this field.
barcode::HibcParts evaluatedParts(const label::LabelField& field, int32_t sequence,
                                  const formula::JobCounters& job) {
  label::LabelDefinition& def = label::current();
  barcode::HibcParts parts = barcode::hibcPartSources(def, field);
  if (field.SourceType != label::SourceFormula) return parts;
  for (std::string& part : parts) {
    formula::Value v;
    noteFindings(formula::evaluateFormula(v, part, 3, sequence, "", field.Name.view(), job, def,
                                          jobMessages()));
    part = v.str();
  }
  return parts;
}

}  // namespace

void noteFindings(const formula::Findings& findings) {
  if (findings.renderEachLabel) label::current().renderEachLabel = 1;
}

void composeHibcField(label::LabelField& field, int32_t sequence, const formula::JobCounters& job) {
  const int dateFormat = console::settings().hibcDateFormat;
  std::string link;
  if (!barcode::isPrimaryHIBC(field.HIBCType)) {
    if (const label::LabelField* primary = barcode::hibcLinkField(label::current())) {
      label::LabelField copy = *primary;
      barcode::composeHIBC(copy, evaluatedParts(copy, sequence, job), "", dateFormat);
      link = copy.Value.str();
    }
  }
  barcode::composeHIBC(field, evaluatedParts(field, sequence, job), link, dateFormat);
}

int resolveLabelDatabaseFields(const formula::JobCounters& job) {
  // A key field holding a formula is evaluated for the job in hand.
  return sources::resolveDatabaseFields(
      label::current(),
      [](const label::LabelField& keyField, sources::DatabaseValue& key, const void* context) {
        formula::Value value;
        noteFindings(formula::evaluateFormula(value, keyField.Value.view(), keyField.FieldKind, 0,
                                              keyField.OutputFormat.view(), keyField.Name.view(),
                                              *static_cast<const formula::JobCounters*>(context),
                                              label::current(), jobMessages()));
        key = value.view();
      },
      &job, jobMessages());
}

}  // namespace render
