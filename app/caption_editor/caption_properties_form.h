// "Default Caption Properties": the formatting forced onto every caption text, and the look of
// captions of plain text (imported subtitles). One instance lives for the application; its
// settings stay as the user leaves them, whichever button closes it.
#pragma once

#include <QDialog>

#include <memory>

#include "captions/caption_text.h"

class QButtonGroup;
namespace Ui { class TfrmCaptionProperties; }

namespace kino::app {

class TfrmCaptionProperties : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCaptionProperties(QWidget* parent = nullptr);
  ~TfrmCaptionProperties() override;

  TCaptionProperties Properties() const;
  // Applies the forced properties to the editor's selection and its paragraphs.
  void SetRichEditProperties(QTextCursor& cursor) const;

 private:
  void ShowSubtitleLook(const TSubtitleLook& look);
  void AdvToolBarButton17Click();
  void AdvToolBarButton18Click();
  void StepFontSize(int step);

  std::unique_ptr<Ui::TfrmCaptionProperties> ui;
  QButtonGroup* FAlignment = nullptr;
};

}  // namespace kino::app
