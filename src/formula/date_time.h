// Formula functions that give parts of the current date and time, read afresh from
// the calendar clock at every call (local time). "day", "month", "year", "weekday",
// "hour" and "minute" take one argument whose text is not used. No state.
#pragma once

#include "formula/function_table.h"

namespace formula {

int formulaToday(FormulaArgs& args, Value& out);  // also "sys_date"
int formulaNow(FormulaArgs& args, Value& out);
int formulaSysTime(FormulaArgs& args, Value& out);
int formulaYear(FormulaArgs& args, Value& out);  // also "sys_yearl"
int formulaSysYear(FormulaArgs& args, Value& out);
int formulaMonth(FormulaArgs& args, Value& out);
int formulaSysMonth(FormulaArgs& args, Value& out);
int formulaSysMonthl(FormulaArgs& args, Value& out);
int formulaSysMonths(FormulaArgs& args, Value& out);
int formulaDay(FormulaArgs& args, Value& out);
int formulaSysDay(FormulaArgs& args, Value& out);
int formulaWeekday(FormulaArgs& args, Value& out);
int formulaSysDayl(FormulaArgs& args, Value& out);
int formulaSysDays(FormulaArgs& args, Value& out);
int formulaSysJulian(FormulaArgs& args, Value& out);
int formulaHour(FormulaArgs& args, Value& out);
int formulaSysHour(FormulaArgs& args, Value& out);
int formulaMinute(FormulaArgs& args, Value& out);
int formulaSysMinute(FormulaArgs& args, Value& out);
int formulaSysSecond(FormulaArgs& args, Value& out);

}  // namespace formula
