#pragma once
// A recorder model: number (bit 31 marks models known by their article number) and display name.
#include <QString>

#include <cstdint>

class CModelInfo
{
public:
    // From the table of model names, else generic ("Korvo %.4i").
    explicit CModelInfo(uint32_t number = 0);
    // From a given name (table rows); an empty one gets the generic name.
    CModelInfo(uint32_t number, const QString& name);
    // The model of the article (an article number or a serial number holding one) when the article is
    // known, else the model of the number; nothing for number 0.
    static CModelInfo FromArticle(uint32_t number, const QString& article);
    virtual ~CModelInfo() = default;

    virtual bool IsValid() const { return m_number != 0; }
    virtual bool CannotUpdateAlone() const;
    virtual void Clear();

    uint32_t GetNumber() const { return m_number; }
    const QString& GetName() const { return m_name; }

protected:
    uint32_t m_number = 0;
    QString m_name;
};
