#include "client/account/registration_texts.h"
#include "client/account/sign_in_validators.h"
#include "client/shell/shell_rules.h"

#include <gtest/gtest.h>

namespace orbiq::account {
namespace {

TEST(SignInValidators, EmailShape) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& testCase : std::vector<Case>{
           {"a@b.cn", true},
           {"  first.last@mail.example.com  ", true},  // trimmed first
           {"a@b.cn\u3000", true},                     // of Unicode white space too
           {"\u00A0a@b.cn\u2003", true},
           {"a@b.c.d", true},                          // "c.d" follows the first dot
           {"用户@例子.中国", true},
           {"a@b.c", false},  // one character after the last dot
           {"a@b.中", false},  // one character, however many bytes
           {"", false},
           {"@b.cn", false},
           {"a@.cn", false},
           {"a@bcn", false},
           {"a@@b.cn", false},
           {"a@b@c.cn", false},
           {"a b@c.cn", false},
           {"a@b.c n", false},
           {"a\u3000b@c.cn", false},  // an ideographic space
       }) {
    EXPECT_EQ(emailProblem(testCase.text).has_value(), !testCase.valid) << testCase.text;
  }
  EXPECT_EQ(emailProblem("x"), "请输入有效的邮箱");
}

TEST(SignInValidators, Passwords) {
  EXPECT_EQ(signInPasswordProblem(""), "请输入密码");
  EXPECT_FALSE(signInPasswordProblem("1234567"));  // sign-in takes any non-empty password
  EXPECT_EQ(newPasswordLengthProblem("1234567"), "密码至少 8 位");
  EXPECT_FALSE(newPasswordLengthProblem("12345678"));
  EXPECT_EQ(newPasswordLengthProblem("密码密码密码密"), "密码至少 8 位") << "characters, not bytes";
  EXPECT_FALSE(newPasswordLengthProblem("密码密码密码密码"));
  EXPECT_EQ(confirmationProblem("abcdefgh", "abcdefgH"), "两次输入的密码不一致");
  EXPECT_FALSE(confirmationProblem("abcdefgh", "abcdefgh"));
}

TEST(RegistrationTexts, BonusGiftHoursOrNeither) {
  const RegistrationTexts unloaded = registrationTexts(std::nullopt);
  EXPECT_EQ(unloaded.title, "注册新账号");
  EXPECT_FALSE(unloaded.bonusBanner);
  EXPECT_EQ(unloaded.submitLabel, "立即注册");
  EXPECT_EQ(unloaded.emailHint, "作为登录账号使用（无需验证码）");

  PublicConfig bonus;
  bonus.signupBonusFen = 1050;
  bonus.signupBonusDays = 30;
  bonus.giftNewUserHours = 24;
  bonus.emailEnabled = true;
  const RegistrationTexts withBonus = registrationTexts(bonus);
  EXPECT_EQ(withBonus.title, "注册即送 ¥10.50 赠金");
  EXPECT_EQ(withBonus.bonusBanner,
            "限时活动：注册自动到账 ¥10.50 活动赠金（30 天内有效），可直接 0 元免费开通 90 天季付套餐。");
  EXPECT_EQ(withBonus.submitLabel, "免费领取 ¥10.50 赠金并注册");
  EXPECT_EQ(withBonus.emailHint, "用于登录与找回密码");

  PublicConfig hours;
  hours.giftNewUserHours = 24;
  const RegistrationTexts withHours = registrationTexts(hours);
  EXPECT_EQ(withHours.title, "注册即送 24 小时");
  EXPECT_FALSE(withHours.bonusBanner);
  EXPECT_EQ(withHours.submitLabel, "立即注册");

  PublicConfig whole;
  whole.signupBonusFen = 500;
  EXPECT_EQ(registrationTexts(whole).title, "注册即送 ¥5 赠金");
}

TEST(RegistrationTexts, DisplayName) {
  EXPECT_EQ(displayName(std::nullopt), "Orbiq");
  PublicConfig config;
  EXPECT_EQ(displayName(config), "Orbiq");
  config.site.name = "星河加速";
  EXPECT_EQ(displayName(config), "星河加速");
}

}  // namespace
}  // namespace orbiq::account

namespace orbiq::shell {
namespace {

TEST(ShellRules, TabsAndTheVisibleTab) {
  EXPECT_EQ(shellTabs(true), (std::vector<ShellTab>{ShellTab::home, ShellTab::nodes, ShellTab::plans, ShellTab::me}));
  const std::vector<ShellTab> withoutPlans = shellTabs(false);
  EXPECT_EQ(withoutPlans, (std::vector<ShellTab>{ShellTab::home, ShellTab::nodes, ShellTab::me}));
  EXPECT_EQ(visibleTab(ShellTab::plans, withoutPlans), ShellTab::home);
  EXPECT_EQ(visibleTab(ShellTab::me, withoutPlans), ShellTab::me);
  EXPECT_EQ(shellTabText(ShellTab::plans), "ShellTab.plans");
  EXPECT_EQ(shellTabLabel(ShellTab::me), "我的");
}

TEST(ShellRules, Badge) {
  EXPECT_EQ(badgeText(0), std::nullopt);
  EXPECT_EQ(badgeText(-3), std::nullopt);
  EXPECT_EQ(badgeText(1), "1");
  EXPECT_EQ(badgeText(5), "5");
  EXPECT_EQ(badgeText(99), "99");
  EXPECT_EQ(badgeText(100), "99+");
  EXPECT_EQ(badgeText(120), "99+");
  EXPECT_EQ(versionLine("2.0.0"), "v2.0.0");
}

}  // namespace
}  // namespace orbiq::shell
