// The words long jobs end with.
#include <gtest/gtest.h>

#include "core/JobReport.h"

namespace {

// Singular goes with a count of exactly 1, so 0 reads "0 plot observations". In an import the two
// counts choose their words independently: 3 observations with 1 taxon, 1 observation with 4 taxa.
TEST(JobReportTest, CountsAreWordedInTheSingularAndThePlural)
{
    // Each pair holds the text produced, then the text expected. An import called without the
    // third argument ends after the name, with no clause on unmatched taxa.
    const std::pair<QString, QString> cases[] = {
        {JobReport::Exported(80, "/data/vegtable.xlsx"),
         "80 plot observations exported to '/data/vegtable.xlsx'"},
        {JobReport::Exported(1, "/data/one.gml"), "1 plot observation exported to '/data/one.gml'"},
        {JobReport::Exported(0, "/data/none.csv"),
         "0 plot observations exported to '/data/none.csv'"},
        {JobReport::Imported(3, "Imported table 2025", 1),
         "3 plot observations imported into 'Imported table 2025'; 1 taxon not matched"},
        {JobReport::Imported(1, "Dunes", 4),
         "1 plot observation imported into 'Dunes'; 4 taxa not matched"},
        {JobReport::Imported(2, "Dunes"), "2 plot observations imported into 'Dunes'"},
        {JobReport::Saved("Synoptic table", "/data/syn.xlsx"),
         "Synoptic table saved to '/data/syn.xlsx'"},
        {JobReport::Restored("Sample", "/backups/Sample 1-2-2025 10-00-00.7z"),
         "Database 'Sample' restored from '/backups/Sample 1-2-2025 10-00-00.7z'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
