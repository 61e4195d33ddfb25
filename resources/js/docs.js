// Small helpers shared by the screens that show customer documents.

export const DOC_TYPES = [
  { value: 'INVOICE', label: 'Tax invoice' },
  { value: 'QUOTATION', label: 'Quotation' },
];

export function documentLabel(doc) {
  return doc.doc_number || `Draft #${doc.id}`;
}

export function docTypeLabel(type) {
  if (type === 'INVOICE') return 'Invoice';
  if (type === 'QUOTATION') return 'Quotation';
  const text = String(type || '');
  return text.charAt(0) + text.slice(1).toLowerCase();
}

export const MOVE_MODES = ['Road', 'Rail', 'Air', 'Sea', 'Road + Sea', 'Road + Air', 'Multimodal'];

export const INDIAN_STATES = ['Andaman and Nicobar Islands', 'Andhra Pradesh', 'Arunachal Pradesh', 'Assam', 'Bihar',
  'Chandigarh', 'Chhattisgarh', 'Dadra and Nagar Haveli and Daman and Diu', 'Delhi', 'Goa', 'Gujarat', 'Haryana',
  'Himachal Pradesh', 'Jammu and Kashmir', 'Jharkhand', 'Karnataka', 'Kerala', 'Ladakh', 'Lakshadweep',
  'Madhya Pradesh', 'Maharashtra', 'Manipur', 'Meghalaya', 'Mizoram', 'Nagaland', 'Odisha', 'Puducherry', 'Punjab',
  'Rajasthan', 'Sikkim', 'Tamil Nadu', 'Telangana', 'Tripura', 'Uttar Pradesh', 'Uttarakhand', 'West Bengal'];
