#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class AppOpts2;
class QCheckBox;
class QComboBox;
class QPushButton;

// "Options for Internal Quick Editor": the custom fonts, the default type of new
// texts, Esc, the write-protect warning. Font choices take effect at once.
class DlgQE_IntOpts : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 926;
    DlgQE_IntOpts(AppOpts2& opts, QWidget* parent = nullptr);

    // How a font is chosen (a font dialog); tests answer instead. Nothing: cancelled.
    using FontChooser = std::function<std::optional<QFont>(const QFont& start, bool fixedOnly)>;
    void SetFontChooser(FontChooser f) { m_choose = std::move(f); }

    QCheckBox* VarBox() const { return m_var; }
    QCheckBox* FixedBox() const { return m_fixed; }
    QComboBox* TypeList() const { return m_type; }
    QCheckBox* EscBox() const { return m_esc; }
    QCheckBox* WarnBox() const { return m_warn; }

    void done(int result) override;

Q_SIGNALS:
    void fontsChanged();
    void helpRequested();

private:
    void OnCustomToggled(bool fixed, bool on);
    bool ChooseFont(bool fixed);
    void UpdateButtons();

    AppOpts2& m_opts;
    FontChooser m_choose;
    QCheckBox* m_var = nullptr;
    QCheckBox* m_fixed = nullptr;
    QPushButton* m_varFont = nullptr;
    QPushButton* m_fixedFont = nullptr;
    QComboBox* m_type = nullptr;
    QCheckBox* m_esc = nullptr;
    QCheckBox* m_warn = nullptr;
};
