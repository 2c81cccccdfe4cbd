#include "tallyglass/ui/settings.h"

#include "platform/shell/qt_args.h"

namespace tallyglass::ui {

namespace {

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A whole number from 1 to 64, nothing else around it.
bool ParseInFlight(const std::string& text, int* out) {
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 64) return false;
  *out = v;
  return true;
}

}  // namespace

ParsedSettings ParseSettings(const std::vector<std::string>& args,
                             const std::function<const char*(const char*)>& getenv) {
  ParsedSettings p;
  Settings& s = p.settings;
  auto env = [&](const char* name, std::string& into) {
    const char* v = getenv(name);
    if (v && *v) {
      into = v;
      return true;
    }
    return false;
  };
  env("TALLYGLASS_DATA_DIR", s.dataDir);
  env("TALLYGLASS_DATABASE", s.database);
  if (env("AUCTION_SITE_URL", s.siteUrl)) s.siteUrl = WithoutTrailingSlash(s.siteUrl);
  s.cookiesGiven = env("AUCTION_COOKIES", s.cookies);
  // A wrong value in the environment keeps the default; on the command line
  // it is an error.
  std::string inFlight;
  if (env("TALLYGLASS_IN_FLIGHT", inFlight)) ParseInFlight(inFlight, &s.inFlight);

  struct Option {
    const char* name;
    std::string* into;
  };
  std::string inFlightOption;
  const Option withValue[] = {{"--data-dir", &s.dataDir},
                              {"--database", &s.database},
                              {"--site-url", &s.siteUrl},
                              {"--cookies", &s.cookies},
                              {"--in-flight", &inFlightOption}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      s.help = true;
      continue;
    }
    if (a == "--demo") {
      s.demo = true;
      continue;
    }
    if (a == "--version") {
      s.version = true;
      continue;
    }
    bool known = false;
    for (const Option& o : withValue) {
      const std::string name = o.name;
      std::string value;
      if (a == name) {
        if (i + 1 >= args.size()) {
          p.error = name + " 需要一个值";
          return p;
        }
        value = args[++i];
      } else if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
      } else {
        continue;
      }
      known = true;
      *o.into = value;
      if (o.into == &s.siteUrl) s.siteUrl = WithoutTrailingSlash(s.siteUrl);
      if (o.into == &s.cookies) s.cookiesGiven = true;
      if (o.into == &inFlightOption && !ParseInFlight(value, &s.inFlight)) {
        p.error = "--in-flight 需要 1 到 64 之间的整数";
        return p;
      }
      break;
    }
    if (!known) {
      p.error = "未知选项 " + a;
      return p;
    }
  }
  if (s.siteUrl.empty()) p.error = "站点地址不能为空";
  return p;
}

std::vector<std::string> OwnOptions(const std::vector<std::string>& args) {
  return platform::shell::WithoutQtOptions(args);
}

std::string HelpText() {
  return "用法: tallyglass [选项]\n"
         "京东夺宝岛成交价格查询: 把已结束的拍卖存入本地数据库, 按关键词查询成交价。\n"
         "\n"
         "  --data-dir DIR    数据文件夹 (数据库和 endID.dat)\n"
         "                    环境变量 TALLYGLASS_DATA_DIR; 默认 $XDG_DATA_HOME/Tallyglass\n"
         "  --database URL    使用 PostgreSQL 服务器代替本地 SQLite 文件,\n"
         "                    例如 postgresql://user:password@host:5432/history\n"
         "                    环境变量 TALLYGLASS_DATABASE; 默认不设置 (本地文件)\n"
         "  --site-url URL    拍卖站点的协议和主机, 环境变量 AUCTION_SITE_URL;\n"
         "                    默认 " +
         std::string(kDefaultSiteUrl) +
         "\n"
         "  --cookies SOURCE  登录信息来源: auto, firefox, chromium, chrome,\n"
         "                    firefox:配置文件夹, cookies.txt 文件路径, 或 none\n"
         "                    环境变量 AUCTION_COOKIES; 默认 auto\n"
         "  --in-flight N     更新时同时读取的拍卖ID个数 (1 到 64)\n"
         "                    环境变量 TALLYGLASS_IN_FLIGHT; 默认 8\n"
         "  --demo            启动本地模拟站点 (auction-sim) 并连接它, 数据放在单独的文件夹\n"
         "  --version         显示版本号\n"
         "  -h, --help        显示本说明\n";
}

}  // namespace tallyglass::ui
