/*
 * Evaluates formulas with the job's counters and hands the results to the HIBC composition and the
 * database look-up, which do no evaluating here themselves. What each evaluation finds out about
 * the label is recorded on it through noteFindings.
 */
#include "render/label_values.h"

#include <string>

#include "barcode/hibc.h"
#include "sources/database.h"

namespace render {

namespace {

// The three parts of the field, formulas evaluated as raw values of this field.
barcode::HibcParts evaluatedParts(const PrintJob& job, const label::LabelField& field,
                                  int32_t sequence) {
  barcode::HibcParts parts = barcode::hibcPartSources(job.label, field);
  // Without a formula the parts are used just as the field gives them.
  if (field.SourceType != label::SourceFormula) return parts;
  for (std::string& part : parts) {
    formula::Value v;
    noteFindings(job.label, formula::evaluateFormula(v, part, 3, sequence, "", field.Name.view(),
                                                     job.counters(), job.label, job.messages));
    part = v.str();
  }
  return parts;
}

}  // namespace

void noteFindings(label::LabelDefinition& def, const formula::Findings& findings) {
  // Set but not cleared here, so a later evaluation without the finding cannot undo an earlier
  // one.
  if (findings.renderEachLabel) def.renderEachLabel = 1;
}

void composeHibcField(const PrintJob& job, label::LabelField& field, int32_t sequence) {
  const int dateFormat = job.settings.hibcDateFormat;
  std::string link;
  if (!barcode::isPrimaryHIBC(field.HIBCType)) {
    if (const label::LabelField* primary = barcode::hibcLinkField(job.label)) {
      // Composing writes into the field's Value, so a copy keeps the label's own primary field
      // unchanged. It uses the same sequence, so the link belongs to this label's primary value;
      // with no primary field the link stays empty.
      label::LabelField copy = *primary;
      barcode::composeHIBC(copy, evaluatedParts(job, copy, sequence), "", dateFormat);
      link = copy.Value.str();
    }
  }
  barcode::composeHIBC(field, evaluatedParts(job, field, sequence), link, dateFormat);
}

int resolveLabelDatabaseFields(const PrintJob& job) {
  // A key field holding a formula is evaluated for the job in hand.
  return sources::resolveDatabaseFields(
      job.database, job.label,
      [](const label::LabelField& keyField, sources::DatabaseValue& key, const void* context) {
        // The context is the &job passed below; the cast must match that type.
        const PrintJob& inHand = *static_cast<const PrintJob*>(context);
        formula::Value value;
        // The look-up is made for the job, not for one label, so the key is evaluated with
        // sequence 0.
        noteFindings(inHand.label,
                     formula::evaluateFormula(value, keyField.Value.view(), keyField.FieldKind, 0,
                                              keyField.OutputFormat.view(), keyField.Name.view(),
                                              inHand.counters(), inHand.label, inHand.messages));
        key = value.view();
      },
      &job, job.messages);
}

}  // namespace render
