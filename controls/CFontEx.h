#pragma once
// A font that keeps its own description and is changed field by field. The turn (escapement, orientation,
// in tenths of a degree) is kept beside it: a painter that draws with the font turns itself by it.
#include <QFont>
#include <QString>

class CFontEx : public QFont
{
public:
    // lfHeight -10: 10 pixels high, in "MS Shell Dlg", not turned.
    CFontEx();

    // A QFont is a value: nothing needs to be built again. Kept so callers read as they always did.
    void Recreate() { }

    void SetWeightBold(bool bold) { setWeight(bold ? QFont::Bold : QFont::Normal); }
    // lfWeight: 0 is the font's default, else 100 to 900.
    void SetWeight(int lfWeight);
    void SetFaceName(const QString& face) { setFamily(face); }
    void SetEscapement(int tenths) { m_nEscapement = tenths; }
    void SetOrientation(int tenths) { m_nOrientation = tenths; }
    int GetEscapement() const { return m_nEscapement; }
    int GetOrientation() const { return m_nOrientation; }
    // Size in tenths of a point.
    void SetPointSize(int tenths);

private:
    int m_nEscapement = 0;
    int m_nOrientation = 0;
};
