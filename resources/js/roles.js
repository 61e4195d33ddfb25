// The roles of a user, as the server names them, and how the screens name and mark them. An
// administrator sees the books and the administration; everyone else is an employee.

const EMPLOYEE = { value: 'employee', label: 'Employee' };
const ADMINISTRATOR = { value: 'admin', label: 'Administrator' };

// The roles a user may be given, in the order they are offered; a new user is an employee unless made one.
export const ROLES = [EMPLOYEE, ADMINISTRATOR];
export const NEW_USER_ROLE = EMPLOYEE.value;

export const isAdminRole = (role) => role === ADMINISTRATOR.value;

/** A role as the screens name it: any role but an administrator's is an employee's. */
export const roleLabel = (role) => (isAdminRole(role) ? ADMINISTRATOR : EMPLOYEE).label;

/** The colour of a role's badge. */
export const roleTone = (role) => (isAdminRole(role) ? 'info' : 'neutral');
