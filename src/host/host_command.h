// `varnel --host COMMAND ...`: the host's services without a window, each printing one JSON object
// on stdout (exit 0 when it worked, 1 when the service failed, 2 on wrong usage):
//   convert_dwg_to_dxf IN OUT            {"ok":true} or {"ok":false,"error":...}
//   convert_dxf_to_dwg IN OUT            the same
//   print_sheet FILE.html --printer P [--copies N] [--collate] [--grayscale] [--duplex one|long|short]
//               [--page-ranges R] [--landscape]                          {"ok",...,"error"}
//   list_printers                        {"printers":[{name,comment,location,status,isDefault}]}
//   open_url URL --dry-run               {"allowed":bool,"hosts":[...]} (without --dry-run it opens)
//   check_update [--feed URL]            {"status":"available|current|unavailable","version","message"}
//   schedule TEXT --now ISO              {"at":ISO} or {"error":...}
#pragma once

namespace varnel {

bool isHostCommand(int argc, char** argv);
int runHostCommand(int argc, char** argv);

}  // namespace varnel
