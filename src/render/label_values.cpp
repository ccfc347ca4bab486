/*
 * Evaluates the formulas behind HIBC values and the database key with the job's counters and hands
 * the results to the barcode and database code. For a barcode that is not primary,
 * composeHibcField first composes the label's primary field to get the link, then composes the
 * field itself with it. resolveLabelDatabaseFields passes a callback that evaluates the key field.
 */
#include "render/label_values.h"

#include <string>

#include "barcode/hibc.h"
#include "sources/database.h"

namespace render {

namespace {

// The three parts of the field, formulas evaluated as raw values of this field.
barcode::HibcParts evaluatedParts(const label::LabelField& field, int32_t sequence,
                                  const formula::JobCounters& job) {
  barcode::HibcParts parts = barcode::hibcPartSources(field);
  if (field.SourceType != label::SourceFormula) return parts;
  for (std::string& part : parts) {
    formula::Value v;
    formula::evaluateFormula(v, part, 3, sequence, "", field.Name.view(), job);
    part = v.str();
  }
  return parts;
}

}  // namespace

void composeHibcField(label::LabelField& field, int32_t sequence, const formula::JobCounters& job) {
  std::string link;
  if (!barcode::isPrimaryHIBC(field.HIBCType)) {
    if (const label::LabelField* primary = barcode::hibcLinkField()) {
      // Composing writes into the field it is given, so the primary is composed in a copy and the
      // label's own field stays as it was.
      label::LabelField copy = *primary;
      barcode::composeHIBC(copy, evaluatedParts(copy, sequence, job), "");
      link = copy.Value.str();
    }
  }
  barcode::composeHIBC(field, evaluatedParts(field, sequence, job), link);
}

int resolveLabelDatabaseFields(const formula::JobCounters& job) {
  // A key field holding a formula is evaluated for the job in hand.
  return sources::resolveDatabaseFields(
      [](const label::LabelField& keyField, sources::DatabaseValue& key, const void* context) {
        // The counters arrive through the context pointer: the type in the cast must match what
        // &job points to.
        formula::Value value;
        formula::evaluateFormula(value, keyField.Value.view(), keyField.FieldKind, 0,
                                 keyField.OutputFormat.view(), keyField.Name.view(),
                                 *static_cast<const formula::JobCounters*>(context));
        key = value.view();
      },
      &job);
}

}  // namespace render
