// Mnemonics given to the captions of one menu.
#include <gtest/gtest.h>

#include "platform/ui/Mnemonics.h"

namespace {

TEST(MnemonicsTest, EachCaptionTakesAFreeLetterWordStartsFirst)
{
    // "D" can only have its D: "Delete database" gives it up for a letter of its own further
    // on; "DD" is left without one.
    const QStringList given{"Open database", "New database", "", "Not built", "Delete database",
                            "E&xport", "Delimited species && header table", "D", "DD"};
    const QStringList expected{"&Open database", "&New database", "", "Not &built",
                               "D&elete database", "E&xport", "Delimited &species && header table",
                               "&D", "DD"};
    EXPECT_EQ(ui::WithMnemonics(given), expected);
}

TEST(MnemonicsTest, AsManyCaptionsAsTheLettersAllowGetOne)
{
    // Taken in order, "Add" would find its only letters in use; the earlier captions move on.
    EXPECT_EQ(ui::WithMnemonics({"Ad", "Dx", "Add"}), (QStringList{"A&d", "D&x", "&Add"}));
    EXPECT_EQ(ui::WithMnemonics({"Ab", "Bc", "A"}), (QStringList{"A&b", "B&c", "&A"}));
}

TEST(MnemonicsTest, MarkersAreReadAndRemovedAsShown)
{
    struct Case {
        QString Caption;
        QChar Mark;
        QString Shown;
    };
    const Case cases[] = {{"E&xport", 'X', "Export"},
                          {"A && B", QChar(), "A & B"},
                          {"A &&&B", 'B', "A &B"},
                          {"Plain", QChar(), "Plain"},
                          {"Trailing&", QChar(), "Trailing"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ui::MnemonicOf(c.Caption), c.Mark) << c.Caption.toStdString();
        EXPECT_EQ(ui::WithoutMnemonic(c.Caption), c.Shown) << c.Caption.toStdString();
    }
}

TEST(MnemonicsTest, MoreCaptionsThanLettersLeaveTheRestUnmarked)
{
    QStringList given;
    for (int i = 0; i < 40; ++i) given << QStringLiteral("x");
    const QStringList marked = ui::WithMnemonics(given);
    EXPECT_EQ(marked.first(), "&x");
    EXPECT_EQ(marked.mid(1), given.mid(1));
}

}  // namespace
