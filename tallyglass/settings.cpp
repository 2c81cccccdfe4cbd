#include "tallyglass/settings.h"

#include "platform/shell/qt_args.h"

namespace tallyglass::ui {

namespace {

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
  ::site::ReadSiteEnvironment(s, getenv);
  // A wrong value in the environment keeps the default; on the command line
  // it is an error.
  std::string inFlight;
  if (env("TALLYGLASS_IN_FLIGHT", inFlight)) ParseInFlight(inFlight, &s.inFlight);

  ::site::OptionWalk walk(args);
  while (walk.Next()) {
    const std::string& name = walk.name();
    const auto value = [&](std::string& into) {
      if (walk.Value(into)) return true;
      p.error = name + " 需要一个值";
      return false;
    };
    if (name == "--help" || name == "-h") {
      s.help = true;
    } else if (name == "--demo") {
      s.demo = true;
    } else if (name == "--version") {
      s.version = true;
    } else if (::site::TakeSiteOption(s, name, value, p.error)) {
      if (!p.error.empty()) return p;
    } else if (name == "--data-dir") {
      if (!value(s.dataDir)) return p;
    } else if (name == "--database") {
      if (!value(s.database)) return p;
    } else if (name == "--in-flight") {
      std::string n;
      if (!value(n)) return p;
      if (!ParseInFlight(n, &s.inFlight)) {
        p.error = "--in-flight 需要 1 到 64 之间的整数";
        return p;
      }
    } else {
      p.error = "未知选项 " + walk.written();
      return p;
    }
  }
  p.error = ::site::CheckSite(s);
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
         std::string(::site::kDefaultSiteUrl) +
         "\n"
         "  --cookies SOURCE  登录信息来源: auto, firefox, chromium, chrome,\n"
         "                    firefox:配置文件夹, cookies.txt 文件路径, 或 none\n"
         "                    环境变量 AUCTION_COOKIES; 默认 auto\n"
         "  --request-deadline-ms MS  读取出价记录的请求最长用时, 超时即算请求失败\n"
         "                    环境变量 AUCTION_REQUEST_DEADLINE_MS; 默认 3000\n"
         "  --page-deadline-ms MS  读取一个网页的请求最长用时\n"
         "                    环境变量 AUCTION_PAGE_DEADLINE_MS; 默认 15000\n"
         "  --in-flight N     更新时同时读取的拍卖ID个数 (1 到 64)\n"
         "                    环境变量 TALLYGLASS_IN_FLIGHT; 默认 8\n"
         "  --demo            启动本地模拟站点 (auction-sim) 并连接它, 数据放在单独的文件夹\n"
         "  --version         显示版本号\n"
         "  -h, --help        显示本说明\n";
}

}  // namespace tallyglass::ui
