/*
 * Builds a form of the properties shared by the current selection and writes an edited field back
 * to the job. reload asks edit::batchCommon for every property, adds a line edit only for those
 * the selection carries, and records each one in fields_ under its property name. Editable fields
 * call applyField when editing finishes. applyField reads the host's job and selection again,
 * builds a new job through the matching edit operation, and passes it to the host's apply
 * callback. An OperationError goes to the host's status callback instead, and nothing is applied.
 */
#include "app/batch_properties.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "edit/layers.h"
#include "edit/ops.h"
#include "model/json_text.h"

namespace varnel {

// A field holds a string, a double or a bool. Any other alternative of the variant gives an empty
// string.
QString commonFieldText(const edit::CommonField& f) {
  if (f.varies) return QStringLiteral("Varies");
  if (auto* s = std::get_if<std::string>(&f.value)) return QString::fromStdString(*s);
  if (auto* d = std::get_if<double>(&f.value)) return QString::fromStdString(numberAsText(*d));
  if (auto* b = std::get_if<bool>(&f.value)) return *b ? QStringLiteral("yes") : QStringLiteral("no");
  return {};
}

BatchPropertiesPanel::BatchPropertiesPanel(EditHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Properties"));
  form_ = new QFormLayout(this);
  // The form is filled at construction, so field() can find the fields before the dialog is ever
  // shown.
  reload();
}

QLineEdit* BatchPropertiesPanel::field(const QString& property) const {
  auto it = fields_.find(property);
  return it == fields_.end() ? nullptr : it->second;
}

void BatchPropertiesPanel::reload() {
  while (form_->rowCount()) form_->removeRow(0);
  fields_.clear();
  const Job job = host_.job();
  const Selection sel = host_.selection();
  const edit::BatchCommon c = edit::batchCommon(*job, sel);
  // A property the selection lacks arrives as an empty optional and gets no row, so field()
  // returns null for it.
  auto row = [&](const char* key, const char* label, const std::optional<edit::CommonField>& f, bool editable) {
    if (!f) return;
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromUtf8(key));
    // A varying value appears only as placeholder text and the text stays empty. applyField reads
    // an empty text with a placeholder as "left unchanged".
    if (f->varies) e->setPlaceholderText(QStringLiteral("Varies"));
    else e->setText(commonFieldText(*f));
    e->setReadOnly(!editable);
    const QString k = QString::fromUtf8(key);
    fields_[k] = e;
    // The property name is captured by value because the lambda outlives this call.
    if (editable) connect(e, &QLineEdit::editingFinished, this, [this, k] { applyField(k); });
    form_->addRow(QString::fromUtf8(label), e);
  };
  row("layer", "Layer", c.layer, true);
  row("code", "Code", c.code, true);
  row("color", "Colour", c.color, true);
  row("symbol", "Symbol", c.symbol, true);
  row("contourable", "Contour", c.contourable, true);
  row("lineStyle", "Line style", c.lineStyle, true);
  row("weight", "Weight", c.weight, true);
  row("height", "Text height", c.height, false);
  row("font", "Font", c.font, false);
  row("widthFactor", "Width factor", c.widthFactor, false);
  row("oblique", "Slant", c.oblique, false);
  // When no row was added, the form shows a single note instead of fields.
  if (fields_.empty()) form_->addRow(new QLabel(QStringLiteral("Nothing selected."), this));
}

void BatchPropertiesPanel::applyField(const QString& property) {
  QLineEdit* e = field(property);
  // Clearing a field that showed a shared value is still applied, because such a field has no
  // placeholder.
  if (!e || (e->text().isEmpty() && !e->placeholderText().isEmpty())) return;  // still "Varies"
  const Job job = host_.job();
  const Selection sel = host_.selection();
  const auto lines = edit::selectedLineIndexes(*job, sel);
  // Every value is trimmed except the weight, which is parsed below from the raw text.
  const std::string v = e->text().trimmed().toStdString();
  Job next = job;
  try {
    if (property == QStringLiteral("layer")) {
      bool have = false;
      // The name must match an existing layer exactly. Otherwise the error goes to the status line
      // and the job is left as it was.
      job->layers.forEach([&](const Layer& l) { have = have || l.name.view() == v; });
      if (!have) throw OperationError("No layer named \"" + v + "\".");
      next = edit::assignSelectedToLayer(job, sel.points, lines, v, sel.annotations);
    } else if (property == QStringLiteral("code")) {
      // The one code is set on the selected points first and then on the selected lines.
      next = edit::setStringCode(edit::setPointCode(job, sel.points, v), lines, v);
    } else if (property == QStringLiteral("color")) {
      // An empty colour is passed as nullopt rather than as an empty string.
      next = edit::setSelectionColor(job, sel.points, lines, v.empty() ? std::nullopt : std::optional<std::string>(v));
    } else if (property == QStringLiteral("symbol")) {
      next = edit::setPointSymbol(job, sel.points, v);
    } else if (property == QStringLiteral("contourable")) {
      // Only "yes", "true" or "1" turn contourable on. Any other text, including "Yes", turns it
      // off.
      next = edit::setPointContourable(job, sel.points, v == "yes" || v == "true" || v == "1");
    } else if (property == QStringLiteral("lineStyle")) {
      next = v.empty() ? edit::clearStringStyle(job, lines) : edit::setStringStyle(job, lines, v, std::nullopt);
    } else if (property == QStringLiteral("weight")) {
      bool ok = false;
      const double w = e->text().toDouble(&ok);
      // !(w > 0) also rejects NaN. For example "0" or "-2" fail and "0.35" passes.
      if (!ok || !edit::finite(w) || !(w > 0)) throw OperationError("Line weight must be a finite number greater than zero.");
      next = edit::setStringStyle(job, lines, std::nullopt, w);
    }
  } catch (const OperationError& err) {
    if (host_.status) host_.status(err.what());
    return;
  }
  // Properties with no branch here, such as the read-only text fields, leave next equal to job, so
  // nothing is applied and no message is given.
  if (next != job && host_.apply) host_.apply(next, sel, "Updated the selection's " + property.toStdString() + ".", std::nullopt);
}

}  // namespace varnel
