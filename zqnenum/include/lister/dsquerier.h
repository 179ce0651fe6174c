#pragma once

#include "utilities/dsmbase.h"

#include <ostream>
#include <string_view>

// Lists the data sources of the local DSM for a caller that reads the lines
// from standard output: one block of "ZQNDSLIST:" lines for each source, with
// its identifier. Virtual data sources (product name "[ZQN] ...", in any case)
// are left out unless all sources are asked for.
class DSQuerier : public DSMBase
{
public:
    explicit DSQuerier(std::ostream &output);

    void setListAll(bool listAll) { m_listAll = listAll; }
    // Loads and opens the DSM, writes a block for every source it lists, then
    // closes and unloads it again. Failures are logged by DSMBase.
    void listDataSources();

protected:
    void onDataSourceIdentity(TW_IDENTITY identity) override;

private:
    bool isListed(const TW_IDENTITY &identity) const;
    void writeBlock(const TW_IDENTITY &identity);
    void writeLine(std::string_view key, std::string_view value = {});
    void writeQuotedLine(std::string_view key, const TW_STR32 &text);

    std::ostream &m_output;
    bool m_listAll = false;
};
