/*
 * Backs the default caption properties dialog. The three alignment buttons form one exclusive
 * group whose ids are Qt alignment flags. The two small tool buttons step the font-size text up or
 * down. Properties reads every widget afresh on each call, so callers always get the current
 * state, whichever button closed the dialog. SetRichEditProperties passes that snapshot to the
 * free function of the same name.
 */
#include "app/caption_editor/caption_properties_form.h"

#include <QButtonGroup>

#include "ui_caption_properties_form.h"

namespace kino::app {

TfrmCaptionProperties::TfrmCaptionProperties(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmCaptionProperties>()) {
  ui->setupUi(this);
  // The button ids are the Qt::Alignment values themselves, so Properties turns the checked id
  // straight into an alignment.
  FAlignment = new QButtonGroup(this);
  FAlignment->addButton(ui->btnCenter, int(Qt::AlignHCenter));
  FAlignment->addButton(ui->btnLeft, int(Qt::AlignLeft));
  FAlignment->addButton(ui->btnRight, int(Qt::AlignRight));
  connect(ui->AdvToolBarButton17, &QToolButton::clicked, this,
          &TfrmCaptionProperties::AdvToolBarButton17Click);
  connect(ui->AdvToolBarButton18, &QToolButton::clicked, this,
          &TfrmCaptionProperties::AdvToolBarButton18Click);
  // The subtitle controls start from a default-constructed TSubtitleLook.
  ShowSubtitleLook(TSubtitleLook{});
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCaptionProperties::~TfrmCaptionProperties() = default;

// Nothing is cached: each call reads the widgets as they stand now.
TCaptionProperties TfrmCaptionProperties::Properties() const {
  TCaptionProperties properties;
  properties.Force = ui->RadioButton2->isChecked();
  properties.FontName = ui->AdvOfficeFontSelector1->currentFont().family();
  properties.Bold = ui->btnBold->isChecked();
  properties.Italic = ui->btnItalic->isChecked();
  properties.Underline = ui->btnUnderline->isChecked();
  properties.StrikeOut = ui->btnStrikeOut->isChecked();
  properties.Alignment = Qt::Alignment(FAlignment->checkedId());
  properties.Bullets = ui->btnBullets->isChecked();
  bool ok = false;
  // A font-size box that is blank or not a number leaves FontSize at its default in
  // TCaptionProperties.
  const int size = ui->edtFontSize->text().trimmed().toInt(&ok);
  if (ok) properties.FontSize = size;
  properties.FontColor = ui->AdvOfficeColorSelector1->Color();
  properties.Subtitles.Enabled = ui->grpSubtitles->isChecked();
  properties.Subtitles.TextColor = ui->btnSubtitleColor->Color();
  properties.Subtitles.OutlineColor = ui->btnOutlineColor->Color();
  properties.Subtitles.SizePercent = ui->spnSubtitleSize->value();
  properties.Subtitles.MarginPercent = ui->spnSubtitleMargin->value();
  return properties;
}

void TfrmCaptionProperties::ShowSubtitleLook(const TSubtitleLook& look) {
  ui->grpSubtitles->setChecked(look.Enabled);
  ui->btnSubtitleColor->SetColor(look.TextColor);
  ui->btnOutlineColor->SetColor(look.OutlineColor);
  ui->spnSubtitleSize->setValue(look.SizePercent);
  ui->spnSubtitleMargin->setValue(look.MarginPercent);
}

void TfrmCaptionProperties::SetRichEditProperties(QTextCursor& cursor) const {
  // Qualified so it reaches the namespace-level function rather than recursing into this member.
  kino::app::SetRichEditProperties(cursor, Properties());
}

// A blank box first becomes 8, so the first +1 step from blank gives 9. Text that is not a number
// is left untouched.
void TfrmCaptionProperties::StepFontSize(int step) {
  if (ui->edtFontSize->text().trimmed().isEmpty()) ui->edtFontSize->setText("8");
  bool ok = false;
  const int size = ui->edtFontSize->text().trimmed().toInt(&ok);
  if (ok) ui->edtFontSize->setText(QString::number(size + step));
}

void TfrmCaptionProperties::AdvToolBarButton17Click() { StepFontSize(+1); }
void TfrmCaptionProperties::AdvToolBarButton18Click() { StepFontSize(-1); }

}  // namespace kino::app
