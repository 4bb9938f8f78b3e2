// The properties of a multi-selection: each property some selected entity carries, with its
// shared value or "Varies". A change applies to every selected entity that carries the property.
// Text sizes and fonts are shown but left to the text tools.
#pragma once

#include <QDialog>
#include <map>

#include "app/edit_host.h"
#include "edit/selection.h"

class QLineEdit;
class QFormLayout;

namespace varnel {

class BatchPropertiesPanel : public QDialog {
  Q_OBJECT
 public:
  explicit BatchPropertiesPanel(EditHost host, QWidget* parent = nullptr);
  void reload();
  // The field of a property by its name ("layer", "code", "color", "symbol", "lineStyle", "weight",
  // "height", "font", "widthFactor", "oblique", "contourable"); null when the selection lacks it.
  QLineEdit* field(const QString& property) const;
  // Applies the field's text to every selected entity that carries the property.
  void applyField(const QString& property);

 private:
  EditHost host_;
  QFormLayout* form_;
  std::map<QString, QLineEdit*> fields_;
};

// "Varies", or the value as text ("" for an absent value).
QString commonFieldText(const edit::CommonField& f);

}  // namespace varnel
